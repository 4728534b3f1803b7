// clang's driver names libstdc++ before the shared sanitizer runtime when it links libFuzzer;
// the runtime still serves every allocation, so its test of the load order is switched off.
extern "C" const char *__asan_default_options() {
  return "verify_asan_link_order=0";
}
