// Board scenes the benchmarks generate: the wiring a level needs around rows of tiles.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wbbench {

// A board of rows ('#' wall, 's' skeleton, 'o' stone, '^' trap, 'P' player, '.' floor) with
// the manager, camera, HUD and traps' parent, written to a temporary file named `name`.
inline std::string WriteBoardScene(const std::vector<std::string>& rows, const std::string& name,
                                   std::vector<int> origin = {0, 0}) {
  nlohmann::json cam = {{"Asset", {{"cam", "#Camera"}}}};
  nlohmann::json scene = {
      {"objects",
       {{{"template", "templates/manager.json"}},
        {{"template", "templates/camera.json"}, {"id", "Camera"}},
        {{"template", "templates/hud.json"}, {"id", "HUD"}},
        {{"name", "Spikes"}, {"id", "Spikes"}}}},
      {"board",
       {{"origin", origin},
        {"rows", rows},
        {"floor", "templates/floor1.json"},
        {"legend",
         {{"#", {{"template", "templates/wall.json"}, {"override", cam}}},
          {"s", {{"template", "templates/skeleton.json"}, {"override", cam}}},
          {"o", {{"template", "templates/stone.json"}, {"override", cam}}},
          {"^", {{"template", "templates/spikes.json"}, {"parent", "#Spikes"}}},
          {"P",
           {{"template", "templates/player.json"},
            {"id", "Player"},
            {"override",
             {{"Player",
               {{"will", 99}, {"cam", "#Camera"}, {"willText", "#HUD/WillBadge/WillText"}, {"spikeParent", "#Spikes"}}}}}}}}}}}};
  std::string path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path) << scene.dump();
  return path;
}

}  // namespace wbbench
