// Interface layout (canvas, anchored rectangles) and drawing of texts and images.
#include "platform/ui.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/render.hpp"
#include "platform/render_context.hpp"

namespace wb {

// Turns trees of anchored rectangles into screen pixels and draws their images and texts.
// RootFrame gives each outermost canvas its rectangle and scale, and ChildFrame derives every
// descendant's frame from its parent's, so layout is worked out afresh on each walk rather than
// stored. Drawer walks the tree in one of two modes: InterfaceCover looks for the last image that
// hides everything before it, and DrawInterface can then start from that image. Both must walk the
// same unchanged tree, since the image is recognised by its address.
WB_REGISTER(Canvas)
WB_REGISTER(UIRect)
WB_REGISTER(Text)
WB_REGISTER(Image)

Canvas::~Canvas() {
  // The drawing list holds plain pointers, so a canvas freed without OnDestroy must still leave it
  // here.
  if (listedIn_) listedIn_->Untrack(*this);
}

void Canvas::Awake() {
  // An engine without Graphics is allowed: the canvas is then on no list and listedIn_ stays null.
  if (auto* g = gameObject().world().engine().ServiceOrNull<Graphics>()) g->Track(*this);
}

void Canvas::OnDestroy() {
  if (listedIn_) listedIn_->Untrack(*this);
}

void Canvas::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("referenceResolution", referenceResolution);
  v("sortingOrder", sortingOrder);
  v("matchScreen", matchScreen);
  v("coverScreen", coverScreen);
}

void UIRect::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("anchorMin", anchorMin);
  v("anchorMax", anchorMax);
  v("pivot", pivot);
  v("anchoredPosition", anchoredPosition);
  v("sizeDelta", sizeDelta);
}

void Text::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("text", text);
  v("color", color);
  v("bold", bold);
  v("fontSize", fontSize);
  v("alignment", alignment);
  v("wrap", wrap);
  v("font", font);
  v("fit", fit);
}

void Image::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("sprite", sprite);
  v("color", color);
  v("preserveAspect", preserveAspect);
}

namespace {

// Reference units (y up) to screen pixels (y down): x' = a x + tx, y' = d y + ty.
struct Map {
  float a = 1, tx = 0, d = -1, ty = 0;
};

// A rectangle in its parent's reference space, its pivot, and the map to the screen.
struct Frame {
  float x0 = 0, y0 = 0, w = 0, h = 0;
  float px = 0, py = 0;
  Map m;
};

Frame RootFrame(const Canvas& c, int W, int H) {
  float rw = std::max(1.f, c.referenceResolution.x), rh = std::max(1.f, c.referenceResolution.y);
  // The smaller ratio shows the whole reference rectangle, the larger leaves no bars. For
  // 1920x1080 on a 2400x1080 screen the ratios are 1.25 and 1: fitting gives k = 1 with 240 pixel
  // bars at the sides, covering gives k = 1.25 with 135 pixels cropped above and below.
  float k = c.coverScreen ? std::max(W / rw, H / rh) : std::min(W / rw, H / rh);
  // Growing the rectangle to W / k by H / k makes both offsets below zero. The k > 0 test keeps a
  // screen of no size from dividing by zero.
  if (c.matchScreen && !c.coverScreen && k > 0) {
    rw = W / k;
    rh = H / k;
  }
  float offX = (W - rw * k) * 0.5f, offY = (H - rh * k) * 0.5f;
  Frame f;
  f.w = rw;
  f.h = rh;
  f.px = rw * 0.5f;
  f.py = rh * 0.5f;
  // Reference y = 0 lands on the bottom edge of the canvas area and y = rh on its top, because d
  // is negative.
  f.m = {k, offX, -k, offY + rh * k};
  return f;
}

// Works in the canvas's reference units throughout; scale goes only into the map, never into w and
// h. Rotation is not carried in the frame, so a turned parent does not turn its children.
Frame ChildFrame(const Frame& parent, const GameObject& o) {
  const UIRect* r = o.GetComponent<UIRect>();
  Vec2 amin = r ? r->anchorMin : Vec2{0, 0};
  Vec2 amax = r ? r->anchorMax : Vec2{1, 1};
  Vec2 pivot = r ? r->pivot : Vec2{0.5f, 0.5f};
  Vec2 pos = r ? r->anchoredPosition : Vec2{0, 0};
  Vec2 sd = r ? r->sizeDelta : Vec2{0, 0};
  pos = pos + o.transform.localPosition.xy();
  float ax0 = parent.x0 + amin.x * parent.w, ax1 = parent.x0 + amax.x * parent.w;
  float ay0 = parent.y0 + amin.y * parent.h, ay1 = parent.y0 + amax.y * parent.h;
  Frame f;
  // With both anchors at 0.5 in a 1920 wide parent the span is 0, so sizeDelta 100 is the whole
  // width; with anchors 0 and 1, sizeDelta -40 gives 1880.
  f.w = ax1 - ax0 + sd.x;
  f.h = ay1 - ay0 + sd.y;
  f.px = ax0 + pivot.x * (ax1 - ax0) + pos.x;
  f.py = ay0 + pivot.y * (ay1 - ay0) + pos.y;
  f.x0 = f.px - pivot.x * f.w;
  f.y0 = f.py - pivot.y * f.h;
  float sx = o.transform.localScale.x, sy = o.transform.localScale.y;
  const Map& m = parent.m;
  // The extra translation keeps the pivot where the parent's map puts it: a * sx * px + a * px *
  // (1 - sx) + tx is a * px + tx for any scale. Descendants inherit the scaled map.
  f.m = {m.a * sx, m.a * f.px * (1 - sx) + m.tx, m.d * sy, m.d * f.py * (1 - sy) + m.ty};
  return f;
}

// A negative scale swaps the corners, hence the min and abs; the mirroring survives only in the
// flip flags. A negative layout size collapses to 0, which Place rejects.
ScreenRect ToScreen(const Frame& f) {
  float x0 = f.m.a * f.x0 + f.m.tx, x1 = f.m.a * (f.x0 + f.w) + f.m.tx;
  float y0 = f.m.d * f.y0 + f.m.ty, y1 = f.m.d * (f.y0 + f.h) + f.m.ty;
  ScreenRect s;
  s.x = std::min(x0, x1);
  s.y = std::min(y0, y1);
  s.w = f.w > 0 ? std::abs(x1 - x0) : 0;
  s.h = f.h > 0 ? std::abs(y1 - y0) : 0;
  s.pixelsPerUnitX = std::abs(f.m.a);
  s.pixelsPerUnitY = std::abs(f.m.d);
  s.flipX = f.m.a < 0;
  s.flipY = f.m.d > 0;
  return s;
}

const Canvas* CanvasOf(const GameObject& o) {
  const Canvas* found = nullptr;
  for (const GameObject* p = &o; p; p = p->parent())
    if (auto* c = p->GetComponent<Canvas>()) found = c;  // the outermost one lays out
  return found;
}

struct Drawer {
  RenderContext& ctx;
  bool finding = false;          // only looks for the last image that covers the target
  const Image* cover = nullptr;  // found; when drawing, nothing before it is drawn
  bool skipping = false;

  // Own components come first and children after them, so children draw over their parent and
  // later siblings over earlier ones. A disabled component hides only itself, while an inactive
  // child drops its whole subtree.
  void Node(const GameObject& o, const Frame& f) {
    for (auto& c : o.components()) {
      if (!c->enabled()) continue;
      if (auto* img = dynamic_cast<Image*>(c.get())) {
        if (finding) {
          if (Covers(*img, f)) cover = img;
          continue;
        }
        // Drawing resumes with the cover itself and stays on for the rest of the walk.
        if (img == cover) skipping = false;
        if (!skipping) DrawImage(*img, f);
      } else if (auto* txt = dynamic_cast<Text*>(c.get())) {
        if (!finding && !skipping) DrawText(*txt, f);
      }
    }
    for (auto* child : o.children())
      if (child->activeInHierarchy() && !child->destroyed()) Node(*child, ChildFrame(f, *child));
  }

  static SDL_RendererFlip Flip(const ScreenRect& s) {
    return SDL_RendererFlip((s.flipX ? SDL_FLIP_HORIZONTAL : 0) | (s.flipY ? SDL_FLIP_VERTICAL : 0));
  }

  // The element's own rotation, about its pivot; screen angles turn clockwise.
  static float Angle(const GameObject& o) { return -o.transform.localRotation; }

  // Where an image lands; false when nothing of it shows.
  bool Place(const Image& img, const Frame& f, ScreenRect& s, SDL_FRect& dst, SDL_FPoint& pivot, float& angle) {
    s = ToScreen(f);
    if (s.w < 0.01f || s.h < 0.01f || img.color.a <= 0) return false;
    pivot = {f.m.a * f.px + f.m.tx, f.m.d * f.py + f.m.ty};
    angle = Angle(img.gameObject());
    dst = {s.x, s.y, s.w, s.h};
    if (img.sprite.IsSet() && img.preserveAspect) {
      float a = ctx.PictureAspect(img.sprite.path);
      if (a > 0) {
        // A square picture in a 400x100 rectangle gets w = min(400, 100) = 100 and h = 100, and
        // moves 150 to the right. The pivot stays that of the full rectangle.
        float w = std::min(s.w, s.h * a), h = w / a;
        dst = {s.x + (s.w - w) * 0.5f, s.y + (s.h - h) * 0.5f, w, h};
      }
    }
    return OnScreen(dst, pivot, angle);
  }

  // An unturned, fully opaque image over the whole target hides all drawn before it.
  bool Covers(const Image& img, const Frame& f) {
    ScreenRect s;
    SDL_FRect dst;
    SDL_FPoint pivot;
    float angle;
    if (!Place(img, f, s, dst, pivot, angle) || angle != 0 || ToSDLColor(img.color).a != 255) return false;
    // A gap at any edge would let earlier drawing show through, so the image must reach all four.
    if (dst.x > 0 || dst.y > 0 || dst.x + dst.w < ctx.width() || dst.y + dst.h < ctx.height()) return false;
    if (!img.sprite.IsSet()) return true;
    const PictureSource& src = ctx.graphics().Source(img.sprite.path);
    if (src.flat) return src.flatColor.a == 255;
    bool placeholder = false;
    SDL_Texture* tex = ctx.Picture(img.sprite.path, dst.w, dst.h, &placeholder);
    // A placeholder never counts as a cover, as it is not the image's real picture.
    return tex && !placeholder && RenderContext::Opaque(tex);
  }

  void DrawImage(const Image& img, const Frame& f) {
    ScreenRect s;
    SDL_FRect dst;
    SDL_FPoint pivot;
    float angle;
    if (!Place(img, f, s, dst, pivot, angle)) return;
    // No picture: a plain panel; a picture of one colour is drawn the same way.
    const PictureSource* src = img.sprite.IsSet() ? &ctx.graphics().Source(img.sprite.path) : nullptr;
    if (!src || src->flat) {
      SDL_Color c = ToSDLColor(img.color);
      if (src) c = Modulate(src->flatColor, c);
      if (c.a > 0) ctx.FillRect(dst, c, angle, &pivot);
      return;
    }
    bool placeholder = false;
    SDL_Texture* tex = ctx.Picture(img.sprite.path, dst.w, dst.h, &placeholder);
    if (!tex) return;
    // A placeholder keeps its own colours and takes only the image's alpha.
    RenderContext::Tint(tex, placeholder ? Color{1, 1, 1, img.color.a} : img.color);
    // SDL takes the rotation centre relative to the destination rectangle, not to the target.
    SDL_FPoint center{pivot.x - dst.x, pivot.y - dst.y};
    ctx.Copy(tex, dst, angle, &center, Flip(s));
  }

  // Whether any of the rectangle, turned about the pivot, can reach the target.
  bool OnScreen(const SDL_FRect& r, SDL_FPoint pivot, float angle) const {
    float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    if (angle != 0) {
      // Uses the circle through the corner farthest from the pivot, so the test may accept a
      // turned rectangle that just misses the target but never rejects one that shows. A 100x100
      // square turned about its centre has a reach of about 70.7.
      float reach = 0;
      for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        reach = std::max(reach, std::hypot(x - pivot.x, y - pivot.y));
      x0 = pivot.x - reach, x1 = pivot.x + reach, y0 = pivot.y - reach, y1 = pivot.y + reach;
    }
    return x1 > 0 && y1 > 0 && x0 < ctx.width() && y0 < ctx.height();
  }

  void DrawText(const Text& t, const Frame& f) {
    if (t.text.empty() || t.color.a <= 0) return;
    ScreenRect s = ToScreen(f);
    int px = int(std::lround(t.fontSize * s.pixelsPerUnitY));
    // A zero y scale gives px = 0 and returns here, before the division below.
    if (px < 1 || s.pixelsPerUnitX <= 0) return;
    float stretch = s.pixelsPerUnitX / s.pixelsPerUnitY;  // unequal x and y scale
    int align = std::clamp(int(t.alignment), 0, 8);
    TextStyle style;
    style.pixelSize = px;
    style.bold = t.bold;
    style.align = align % 3;
    // The text is laid out unstretched and widened when copied, so the limit is divided first: 400
    // pixels at stretch 2 wrap at 200 and are drawn up to 400 wide.
    style.wrapWidth = t.wrap ? std::max(1, int(std::floor(s.w / stretch))) : 0;
    style.font = t.font;
    if (t.fit) {
      style.fitWidth = std::max(1, int(std::floor(s.w / stretch)));
      style.fitHeight = std::max(1, int(std::floor(s.h)));
    }
    TextImage img = ctx.Text(&t, t.text, style, ToSDLColor(t.color));
    if (!img.texture) return;
    float dw = img.w * stretch, dh = float(img.h);
    // The enum runs row by row: MiddleRight is 5, so column 2 and row 1.
    int col = align % 3, row = align / 3;
    float x = col == 0 ? s.x : col == 1 ? s.x + (s.w - dw) * 0.5f : s.x + s.w - dw;
    float y = row == 0 ? s.y : row == 1 ? s.y + (s.h - dh) * 0.5f : s.y + s.h - dh;
    // Whole pixel positions keep unstretched, unturned glyphs from being blurred between pixels.
    SDL_FRect dst{std::round(x), std::round(y), dw, dh};
    if (!img.tinted) RenderContext::Tint(img.texture, t.color);
    SDL_FPoint pivot{f.m.a * f.px + f.m.tx - dst.x, f.m.d * f.py + f.m.ty - dst.y};
    float angle = Angle(t.gameObject());
    if (angle == 0 && !s.flipX && !s.flipY)
      SDL_RenderCopyF(ctx.sdl(), img.texture, nullptr, &dst);
    else
      SDL_RenderCopyExF(ctx.sdl(), img.texture, nullptr, &dst, angle, &pivot, Flip(s));
  }
};

}  // namespace

// With coverScreen the area can extend past the screen, giving a negative x or y.
ScreenRect CanvasArea(const Canvas& canvas, int screenW, int screenH) {
  return ToScreen(RootFrame(canvas, screenW, screenH));
}

bool UIScreenRect(const GameObject& object, int screenW, int screenH, ScreenRect& out) {
  const Canvas* canvas = CanvasOf(object);
  if (!canvas) return false;
  std::vector<const GameObject*> chain;
  // Collected from the object upwards and applied in reverse, since each frame needs its parent's.
  // The canvas's own object is left out because RootFrame stands for it, so asking for that object
  // returns the canvas area.
  for (const GameObject* p = &object; p != &canvas->gameObject(); p = p->parent()) chain.push_back(p);
  Frame f = RootFrame(*canvas, screenW, screenH);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) f = ChildFrame(f, **it);
  out = ToScreen(f);
  return true;
}

namespace {
std::vector<Canvas*> RootCanvases(RenderContext& ctx) {
  std::vector<Canvas*> roots;
  for (auto* c : ctx.graphics().canvases())
    if (c->enabled() && c->gameObject().activeInHierarchy() && CanvasOf(c->gameObject()) == c) roots.push_back(c);
  // The stable sort keeps canvases of equal sortingOrder in their listed order, so they do not
  // swap between frames.
  std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return roots;
}
}  // namespace

const Image* InterfaceCover(RenderContext& ctx) {
  if (ctx.width() <= 0 || ctx.height() <= 0) return nullptr;
  Drawer d{ctx};
  d.finding = true;
  // One Drawer serves all canvases, so a cover in a later canvas replaces one found earlier.
  for (auto* c : RootCanvases(ctx)) d.Node(c->gameObject(), RootFrame(*c, ctx.width(), ctx.height()));
  return d.cover;
}

void DrawInterface(RenderContext& ctx, const Image* from) {
  if (ctx.width() <= 0 || ctx.height() <= 0) return;
  Drawer d{ctx};
  d.cover = from;
  // Skipping also carries across canvases: whole canvases before the one holding the cover draw
  // nothing.
  d.skipping = from != nullptr;
  SDL_SetRenderDrawBlendMode(ctx.sdl(), SDL_BLENDMODE_BLEND);
  for (auto* c : RootCanvases(ctx)) d.Node(c->gameObject(), RootFrame(*c, ctx.width(), ctx.height()));
}

}  // namespace wb
