// What a script's variables cost, and what running out of memory leaves of
// them: scripts run in a child process under an address-space limit, and the
// allocations of a statement that adds a variable fail one after the other.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/script/Harness.h"

// The program's allocator, able to fail one allocation on demand. Nothing
// else runs while it is armed (one thread).
namespace {
long failIn = 0;  // the allocation that fails counts down to 1; 0 is off
bool failed = false;

void* Allocate(std::size_t n) {
  if (failIn > 0 && --failIn == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#if defined(__SANITIZE_ADDRESS__)
// Memory that runs out under the address-space limit comes back as a failed
// allocation, as it does without the sanitizer, not as a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// The n-th allocation from now fails.
void FailAllocation(long n) {
  failIn = n;
  failed = false;
}
// Whether that allocation came (and failed); the allocator is disarmed.
bool AllocationFailed() {
  const bool f = failed;
  failIn = 0;
  failed = false;
  return f;
}

// Every variable as name=value, in the store's order.
std::vector<std::string> Store(const Harness& h) {
  const VControl& v = h.eng.Equation.Vars;
  std::vector<std::string> out;
  for (int i = 0; i < v.Count(); ++i) out.push_back(v.Names()[i] + "=" + v.Values()[i]);
  return out;
}

TEST(ScriptMemory, AStatementWhoseAllocationFailsLeavesTheStoreAsItWas) {
  // Each allocation the statement makes fails in turn. When the failure
  // ends it, the store is as before; the statement then runs whole, and
  // every variable is found by its name and through its array.
  const struct {
    const char* what;
    const char* setup;
    const char* statement;
    const char* added;  // name=value of the variable the statement adds
  } cases[] = {
      {"a plain variable", "x=1", "y=2", "y=2"},
      {"the first element of an array", "x=1", "a[5]=2", "a[5]=2"},
      {"an element after the last", "i=0; while(i<1024){ a[i]=i; i++; }", "a[1024]=7", "a[1024]=7"},
      // 1024 variables: the store's lists are full.
      {"an element when the lists are full", "i=0; while(i<1023){ a[i]=i; i++; }", "a[5000]=7", "a[5000]=7"},
      {"an element far up", "a[0]=1; a[1]=2", "a[1000000]=7", "a[1000000]=7"},
      {"a negative element", "a[0]=1", "a[-3]=7", "a[-3]=7"},
      // Elements from 20 up that come to fill a run from 0 only together.
      {"an element that completes a run", "i=20; while(i<83){ a[i]=i; i++; }", "a[83]=7", "a[83]=7"},
      {"long names and texts", "i=2",
       "an_array_with_a_long_name[i*123456]=\"a text too long to be kept in place\"",
       "an_array_with_a_long_name[246912]=\"a text too long to be kept in place\""},
  };
  for (const auto& c : cases) {
    long tried = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", allocation " + std::to_string(n));
      Harness h;
      const int last = h.Load(std::string(c.setup) + ";\r\n" + c.statement + ";") - 1;
      ASSERT_GT(last, 0);
      while (h.eng.ProgramCounter != last) ASSERT_GE(h.eng.Step(), 0);
      std::vector<std::string> expected = Store(h);
      const std::vector<std::string> before = expected;
      bool threw = false;
      FailAllocation(n);
      try {
        h.eng.Step();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      if (!AllocationFailed()) break;  // it made fewer allocations: all were tried
      ++tried;
      if (threw) {
        EXPECT_EQ(Store(h), before);
      }
      h.eng.ProgramCounter = last;
      h.eng.Step();
      expected.push_back(c.added);
      EXPECT_EQ(Store(h), expected);
      for (const std::string& v : expected) {
        const std::size_t eq = v.find('=');
        ASSERT_EQ(h.Eval(v.substr(0, eq)), v.substr(eq + 1));
      }
    }
    EXPECT_GT(tried, 0) << c.what;
  }
}

// The kB of address space this process holds.
long AddressSpaceKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7);
  return 0;
}

struct Outcome {
  std::string error;  // the run's error text, "" when it ended
  int count = -1;     // variables in the store
  std::vector<std::string> values;
};

// Runs script in a child whose address space may grow by mib MiB beyond
// what it starts with; an exception ends the run as it ends the script
// window's. Then the reads are evaluated (without the limit).
Outcome RunLimited(const std::string& script, long mib, const std::vector<std::string>& reads) {
  int answer[2];
  EXPECT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    Harness h;
    rlimit unlimited{};
    ::getrlimit(RLIMIT_AS, &unlimited);
    rlimit limit = unlimited;
    limit.rlim_cur = static_cast<rlim_t>(AddressSpaceKiB() + mib * 1024) * 1024;
    std::string error = "no limit";
    if (::setrlimit(RLIMIT_AS, &limit) == 0) {
      error.clear();
      try {
        h.LoadAndRun(script, 1 << 30);
        if (!h.errors.empty()) error = h.errors.front();
      } catch (const std::exception& e) {
        error = e.what();
      }
      ::setrlimit(RLIMIT_AS, &unlimited);
    }
    std::string out = error + "\n" + std::to_string(h.eng.Equation.Vars.Count()) + "\n";
    for (const std::string& r : reads) out += h.Eval(r) + "\n";
    ::_exit(::write(answer[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  ::close(answer[1]);
  std::string text;
  char buf[4096];
  for (ssize_t got; (got = ::read(answer[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  Outcome o;
  std::istringstream in(text);
  std::string count;
  if (std::getline(in, o.error) && std::getline(in, count)) o.count = std::atoi(count.c_str());
  for (std::string v; std::getline(in, v);) o.values.push_back(v);
  return o;
}

TEST(ScriptMemory, SparseElementsCostWhatTheyHoldNotTheirLargestIndex) {
  struct Read {
    std::string expr, value;
  };
  struct Case {
    const char* what;
    std::string script;
    int count;
    std::vector<Read> reads;
  };
  std::vector<Read> powers = {{"n", "31"}, {"bit[3]", "0"}};  // bit[3] is none: it reads as 0
  for (int k = 0; k <= 30; ++k) powers.push_back({"bit[" + std::to_string(1LL << k) + "]", std::to_string(k)});
  const Case cases[] = {
      {"indexes that double up to 2^30", "m=1; n=0; while(m<=1073741824){ bit[m]=n; m=m*2; n++; }", 33, powers},
      {"indexes a thousand apart",
       "i=0; while(i<200000){ a[i*1000]=i; i++; } s=0; i=0; while(i<200000){ s+=a[i*1000]; i++; }", 200002,
       {{"s", "19999900000"}, {"a[0]", "0"}, {"a[1000]", "1"}, {"a[199999000]", "199999"}, {"a[500]", "0"}}},
      {"one element far up in each of many arrays", "i=0; while(i<100000){ m[i][1000]=i; i++; }", 100001,
       {{"m[0][1000]", "0"}, {"m[99999][1000]", "99999"}, {"m[5][999]", "0"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> exprs;
    for (const Read& r : c.reads) exprs.push_back(r.expr);
    const Outcome o = RunLimited(c.script, 256, exprs);
    EXPECT_EQ(o.error, "") << c.what;
    EXPECT_EQ(o.count, c.count) << c.what;
    ASSERT_EQ(o.values.size(), c.reads.size()) << c.what;
    for (std::size_t k = 0; k < c.reads.size(); ++k) EXPECT_EQ(o.values[k], c.reads[k].value) << c.what << ": " << c.reads[k].expr;
  }
}

TEST(ScriptMemory, ARunThatRunsOutOfMemoryKeepsWhatItMadeWhole) {
  // Elements are added until memory runs out. Whichever allocation fails,
  // the element being added is not left in the store: every earlier one is
  // there with its value, and no other.
  const Outcome o = RunLimited("i=0; while(1){ a[i*1000]=i; i++; }", 64, {"i", "a[i*1000]", "a[i*1000-1000]", "a[0]"});
  EXPECT_EQ(o.error, "std::bad_alloc");
  ASSERT_EQ(o.values.size(), 4u);
  const long i = std::atol(o.values[0].c_str());
  EXPECT_GT(i, 1000);
  EXPECT_EQ(o.count, i + 1);
  EXPECT_EQ(o.values[1], "0");  // none: the failed element
  EXPECT_EQ(o.values[2], std::to_string(i - 1));
  EXPECT_EQ(o.values[3], "0");
}

}  // namespace
