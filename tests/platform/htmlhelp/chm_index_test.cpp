// The help viewer's readers of a CHM file's #SYSTEM record and contents
// sitemap, on well-formed and damaged input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chm_index.h"

using namespace htmlhelp;

namespace {

// One record: code, length and the text with its NUL, appended to system.
void AddRecord(std::vector<unsigned char>& system, unsigned code, const std::string& value) {
  system.push_back(static_cast<unsigned char>(code));
  system.push_back(0);
  system.push_back(static_cast<unsigned char>(value.size() + 1));
  system.push_back(0);
  for (char c : value) system.push_back(static_cast<unsigned char>(c));
  system.push_back(0);
}

TEST(ChmIndex, SystemRecordKeepsWhatIsWholeAndStopsAtATruncatedRecord) {
  std::vector<unsigned char> system = {3, 0, 0, 0};
  AddRecord(system, 0, "toc.hhc");
  AddRecord(system, 9, "ignored");
  AddRecord(system, 2, "index.html");
  AddRecord(system, 3, "Help");
  ChmSystemInfo info = ParseChmSystem(system.data(), system.size());
  EXPECT_EQ(info.contentsFile, "toc.hhc");
  EXPECT_EQ(info.defaultTopic, "index.html");
  EXPECT_EQ(info.title, "Help");
  // A record claiming more bytes than follow ends the reading there.
  for (unsigned char b : {0x03, 0x00, 0xFF, 0xFF, 0x58}) system.push_back(b);
  EXPECT_EQ(ParseChmSystem(system.data(), system.size()).title, "Help");
  EXPECT_EQ(ParseChmSystem(system.data(), 3).title, "");
  EXPECT_EQ(ParseChmSystem(nullptr, 100).title, "");
}

TEST(ChmIndex, SitemapEntriesWithTheirLevels) {
  const std::string sitemap =
      "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"A &amp; B &#x3042;\">"
      "<param name=\"Local\" value=\"a\\b.html#top\"></OBJECT>"
      "<UL><LI><OBJECT type=text/sitemap><PARAM NAME=name VALUE=C><param name=Local value='c.htm'></OBJECT>"
      "<!-- <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"hidden\"></OBJECT> -->"
      "<LI><OBJECT type=\"text/site properties\"><param name=\"Name\" value=\"not an entry\"></OBJECT>"
      "</UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Local\" value=\"nameless.htm\"></OBJECT>"
      "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"D\"></OBJECT></UL>"
      "<OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"cut";
  const std::vector<TocEntry> entries = ParseSitemap(sitemap);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "A & B \xE3\x81\x82");
  EXPECT_EQ(entries[0].level, 0);
  EXPECT_EQ(ObjectPath(entries[0].local), "/a/b.html");
  EXPECT_EQ(entries[1].name, "C");
  EXPECT_EQ(entries[1].level, 1);
  EXPECT_EQ(entries[2].name, "D");
  EXPECT_EQ(entries[2].level, 0);
  EXPECT_EQ(entries[2].local, "");
  EXPECT_EQ(ObjectPath("ms-its:help.chm::/x/y.htm"), "/x/y.htm");
  EXPECT_EQ(ObjectPath(""), "/");
}

}  // namespace
