// The door overlay that closes at the end of a scene and opens at the start of the next.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class Image;

class transitionScript : public Behaviour {
  WB_BEHAVIOUR(transitionScript, Behaviour)
 public:
  ClipRef openingSound, closingSound;
  ObjectRef dlcDoor;  // the bonus chapter's door, drawn instead of the main one
  ClipRef openingSoundALT, closingSoundALT;
  bool dlcFirstLevel = false;
  bool mainMenu = false;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<transitionScript>& ops);
  void Start() override;

  // Animation events of the door's clips.
  void Closing();
  void Opening();
  void DoorSwap();

 private:
  Routine Showup();
  Ref<Image> sprite;
};

}  // namespace wb
