// Fuzz target: a scene file, with the shipped templates it names, through the engine's loader.
#include "fuzz/fuzz_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  f.Put("fuzz/scene.json", data, size);
  try {
    f.engine->LoadSceneFileNow(f.engine->AssetPath("fuzz/scene.json"));
  } catch (const wb::SceneError&) {
  }
  return 0;
}
