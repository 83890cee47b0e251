// Fuzz target: a template file, placed by a scene object as the game places them.
#include "fuzz/fuzz_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  f.files->Add("fuzz/holder.json", R"({"objects": [{"id": "held", "template": "fuzz/template.json"}]})");
  f.Put("fuzz/template.json", data, size);
  try {
    f.engine->LoadSceneFileNow(f.engine->AssetPath("fuzz/holder.json"));
  } catch (const wb::SceneError&) {
  }
  return 0;
}
