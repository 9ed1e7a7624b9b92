// Loaded by the dynamic-library tests.
extern "C" int TestValue() { return 42; }
#ifdef WITH_EXPORT
extern "C" int OptionalExport(int x) { return x * 2; }
#endif
