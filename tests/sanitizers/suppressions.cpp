// Sanitizer reports that come from system libraries which are not built
// with the sanitizers: Qt cannot show its own locks to ThreadSanitizer, and
// fontconfig keeps allocations for the life of the process. Reports about
// our code stay. Linked into every test binary of a sanitizer build; weak,
// so a test binary may bring its own list.

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Widgets.so\n"
         "leak:libasound.so\n"
         "leak:libdbus-1.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "race:libQt6Core.so.6\n"
         "race:libQt6Gui.so.6\n"
         "race:libQt6Widgets.so.6\n"
         "race:libfontconfig.so.1\n";
}
#endif
