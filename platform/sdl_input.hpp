// Keyboard and game controller events of SDL mapped onto the virtual input layer.
#pragma once
#include <SDL2/SDL_events.h>

namespace wb {

class Input;

// Feeds one SDL event to the input layer; true when the event was an input event it used.
bool HandleDeviceEvent(Input& input, const SDL_Event& event);
// Opens controllers already plugged in when the window starts, for the input layer's engine.
void OpenControllers(Input& input);

}  // namespace wb
