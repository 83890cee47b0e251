// A tappable interface element: touches and clicks on its rectangle press it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/input.hpp"

namespace wb {

// While a finger or the mouse holds it, it holds the input button it `feeds` (so an on-screen
// control acts exactly as its key would); let go over it, it calls its tap handlers. The touch
// layer finds these on active canvases, over its own pad and keys.
class UIButton : public Behaviour {
  WB_BEHAVIOUR(UIButton, Behaviour)
 public:
  std::string feeds;         // an input button name ("Restart", "Advice", ...) or "" for none
  bool interactable = true;  // false: taps and presses do nothing
  void Fields(FieldVisitor& v) override;
  void OnDisable() override { pressed = false; }

  void AddTapHandler(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
  size_t tapHandlers() const { return handlers_.size(); }
  void Tap();
  // The input button this one feeds; false when it feeds none or names no button.
  bool Feeds(Button& out) const { return !feeds.empty() && Input::ButtonFromName(feeds, out); }
  bool pressed = false;  // held by a pointer now

 private:
  std::vector<std::function<void()>> handlers_;
};

}  // namespace wb
