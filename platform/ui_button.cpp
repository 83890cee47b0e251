// Tappable interface elements.
#include "platform/ui_button.hpp"

namespace wb {

WB_REGISTER(UIButton)

void UIButton::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("feeds", feeds);
  v("interactable", interactable);
}

void UIButton::Tap() {
  if (!interactable || !isActiveAndEnabled()) return;
  // A handler may attach another; only those attached before the tap run.
  const size_t n = handlers_.size();
  for (size_t i = 0; i < n; ++i) handlers_[i]();
}

}  // namespace wb
