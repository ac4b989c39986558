// Sanitizer builds: the default options of every test binary name the
// suppression lists beside this file (tsan.supp, lsan.supp), so that a test
// binary started by hand reports what it would under ctest. The programs the
// tests start (the built speko) get the same lists through TSAN_OPTIONS and
// LSAN_OPTIONS, which ctest sets (sanitizer_env.cmake). Options given in the
// environment win over these. Weak, so a test binary may bring its own.
//
// Linked into test binaries only, never into the shipped program.

#ifndef SPEKO_SANITIZER_DIR
#error "SPEKO_SANITIZER_DIR names the folder of the suppression lists"
#endif

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((weak)) const char* __lsan_default_options() {
  return "suppressions=" SPEKO_SANITIZER_DIR "/lsan.supp";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((weak)) const char* __tsan_default_options() {
  return "suppressions=" SPEKO_SANITIZER_DIR "/tsan.supp";
}
#endif
