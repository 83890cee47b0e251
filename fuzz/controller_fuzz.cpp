// Fuzz target: an animation controller file, parsed as the animators' service parses one.
#include "fuzz/fuzz_engine.hpp"
#include "platform/animation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  f.Put("fuzz/controller.json", data, size);
  try {
    const wb::json& j = f.engine->jsons().Get("fuzz/controller.json");
    wb::anim::ParseController(*f.engine, "fuzz/controller.json", j);
  } catch (const wb::SceneError&) {
  }
  return 0;
}
