// The scenes the game ships, read from the build list, so that every bench of shipped scenes measures all of them.
#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/asset_files.hpp"

namespace wbbench {

struct ShippedScene {
  int index;          // its first place in the build list
  std::string file;   // path on disk
  std::string name;   // the file's stem: "chapter1"
  nlohmann::json scene;
  // Whether she has a board to walk: more than the one tile a scene that only leads on stands her on.
  bool HasBoard() const {
    if (!scene.is_object() || !scene.contains("board")) return false;
    size_t tiles = 0;
    for (const auto& r : scene["board"].value("rows", nlohmann::json::array()))
      tiles += r.is_string() ? r.get<std::string>().size() : 0;
    return tiles > 1;
  }
};

// Each scene of the list once, in list order; stand-ins are left out (the one stand-in scene
// leads on and is not what a player plays). A list that cannot be read gets one line and no scenes.
inline const std::vector<ShippedScene>& ShippedScenes() {
  static const std::vector<ShippedScene> scenes = [] {
    std::vector<ShippedScene> out;
    const std::string root = WB_SOURCE_ASSETS;
    wb::AssetFiles files(std::make_shared<wb::FolderSource>(std::vector<std::string>{root}));
    const nlohmann::json list = nlohmann::json::parse(files.Read("build.json").value_or(""), nullptr, false);
    if (!list.is_array()) {
      std::fprintf(stderr, "%s: not a list of scenes, the shipped scenes are not measured\n", files.Where("build.json").c_str());
      return out;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const nlohmann::json& item = list[i];
      if (item.is_object() && item.value("standIn", false)) continue;
      const nlohmann::json entry = item.is_object() ? item.value("scene", nlohmann::json()) : item;
      if (!entry.is_string()) continue;
      const std::string name = std::filesystem::path(entry.get<std::string>()).stem().string();
      bool seen = false;
      for (const ShippedScene& s : out) seen = seen || s.name == name;
      if (seen) continue;
      out.push_back({int(i), root + "/" + entry.get<std::string>(), name,
                     nlohmann::json::parse(files.Read(entry.get<std::string>()).value_or(""), nullptr, false)});
    }
    return out;
  }();
  return scenes;
}

}  // namespace wbbench
