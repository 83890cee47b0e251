// Fuzz target: a build list, then the first scene it names.
#include "fuzz/fuzz_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  f.Put("fuzz/build.json", data, size);
  f.engine->SetBuildList({});
  if (!f.engine->LoadBuildList(f.engine->AssetPath("fuzz/build.json"))) {
    if (!f.engine->buildList().empty()) wbfuzz::Finding("a refused build list was kept");
    return 0;
  }
  const int count = static_cast<int>(f.engine->buildList().size());
  for (int i : {-1, count})
    if (f.engine->IsStandIn(i)) wbfuzz::Finding("a stand-in mark outside the list");
  // A list's names are only text until a scene is loaded from one: load the first.
  if (count == 0) return 0;
  try {
    f.engine->LoadSceneNow(0);
  } catch (const wb::SceneError&) {
  }
  return 0;
}
