// The test environment's LSAN_OPTIONS does not reach the test processes
// (CTest splits the ENVIRONMENT list of discovered tests), so the leak
// checker is pointed at the shared suppression file (Qt's own libraries
// only) from inside the executable.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" CORVANE_LSAN_SUPPRESSIONS_FILE ":print_suppressions=0";
}
