// A unit that loads but offers no setup entry point.
extern "C" int corvane_test_not_an_extension() { return 42; }
