// The testers' overlay: Fire3 shows and hides the game's six file-system locations.
#pragma once
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Text;

class TESTERdir : public Behaviour {
  WB_BEHAVIOUR(TESTERdir, Behaviour)
 public:
  std::vector<Ref<Text>> testers;  // one line per location, in the order of Folder
  ObjectRef testerBase;            // the panel

  void Fields(FieldVisitor& v) override;
  void Update() override;

 private:
  bool keyDown = false;
};

}  // namespace wb
