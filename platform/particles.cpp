// Particle effects: emission, motion and drawing as one batch of quads per system.
#include "platform/particles.hpp"

#include <algorithm>
#include <cmath>

#include "platform/camera.hpp"
#include "platform/render_context.hpp"

namespace wb {

// Simulates and draws one system's particles. Each Update advances a clock, turns the elapsed
// slice into rate and burst emission through Spawn, then moves, ages and removes particles; Draw
// turns the survivors into one textured triangle batch. Two flags carry the state: emission needs
// both playing_ and emitting_, while motion and drawing depend only on the particle list, so
// particles outlive a Stop.
WB_REGISTER(ParticleSystem)

namespace {
// Accepts the pair in either order, so [3, 1] draws from 1 to 3.
float Pick(Random& r, Vec2 range) { return r.Range(std::min(range.x, range.y), std::max(range.x, range.y)); }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

void ParticleSystem::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("duration", duration);
  v("loop", loop);
  v("playOnAwake", playOnAwake);
  v("startDelay", startDelay);
  v("rateOverTime", rateOverTime);
  v("bursts", bursts);
  v("maxParticles", maxParticles);
  v("startLifetime", startLifetime);
  v("startSpeed", startSpeed);
  v("startSize", startSize);
  v("sizeOverLifetime", sizeOverLifetime);
  v("startRotation", startRotation);
  v("rotationSpeed", rotationSpeed);
  v("startColor", startColor);
  v("endColor", endColor);
  v("direction", direction);
  v("spread", spread);
  v("shapeRadius", shapeRadius);
  v("gravity", gravity);
  v("worldSpace", worldSpace);
  v("additive", additive);
  v("sprite", sprite);
}

void ParticleSystem::Operations(Ops<ParticleSystem>& ops) {
  ops.Add("Play", &ParticleSystem::Play);
  ops.Add("Stop", &ParticleSystem::Stop);
  ops.Add("StopAndClear", &ParticleSystem::StopAndClear);
  ops.Add("Clear", &ParticleSystem::Clear);
  ops.Add("Emit", &ParticleSystem::Emit);
}

void ParticleSystem::OnEnable() {
  if (!playOnAwake) return;
  particles_.clear();
  // Play returns early on a system that is already emitting, so the flag is dropped first to force
  // a restart from time zero.
  playing_ = false;
  Play();
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

void ParticleSystem::Play() {
  // A one-shot that has finished emitting but still has live particles passes this test and
  // restarts, keeping those particles.
  if (playing_ && emitting_) return;
  playing_ = emitting_ = true;
  elapsed_ = 0;
  rateCarry_ = 0;
}

void ParticleSystem::Stop() { playing_ = emitting_ = false; }

void ParticleSystem::StopAndClear() {
  Stop();
  Clear();
}

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count; ++i) Spawn();
}

bool ParticleSystem::IsAlive() const { return !particles_.empty() || (playing_ && emitting_); }

void ParticleSystem::Spawn() {
  // At the cap the particle is dropped, not postponed, and no random numbers are drawn.
  if (int(particles_.size()) >= std::max(0, maxParticles)) return;
  Random& rnd = Engine::Current().random();
  const Transform& t = transform();
  Particle p;
  float angle = (direction + t.rotation() + rnd.Range(-spread * 0.5f, spread * 0.5f)) * kPi / 180.f;
  float speed = Pick(rnd, startSpeed);
  Vec2 offset;
  if (shapeRadius > 0) {
    // The square root spreads births evenly over the disc: a draw of 0.25 gives half the radius,
    // which encloses a quarter of the area.
    float r = shapeRadius * std::sqrt(rnd.Range(0.f, 1.f));
    float th = rnd.Range(0.f, 2 * kPi);
    offset = {r * std::cos(th), r * std::sin(th)};
  }
  p.pos = worldSpace ? t.position().xy() + offset : offset;
  p.vel = {std::cos(angle) * speed, std::sin(angle) * speed};
  // The floor keeps the age / life division in Draw away from zero.
  p.life = std::max(0.001f, Pick(rnd, startLifetime));
  p.size = Pick(rnd, startSize);
  p.rot = Pick(rnd, startRotation);
  p.spin = Pick(rnd, rotationSpeed);
  particles_.push_back(p);
}

void ParticleSystem::EmitBursts(float t0, float t1) {
  float dur = std::max(duration, 0.0001f);
  for (const auto& b : bursts) {
    for (int c = 0; c < std::max(1, b.cycles); ++c) {
      float bt = b.time + c * std::max(0.f, b.interval);
      // With duration 5, time 4, interval 0.5 and 3 cycles, the repeats at 4 and 4.5 fire and the
      // one at 5 is dropped.
      if (bt >= dur) continue;  // outside the cycle
      if (loop) {
        // A slice may cross into another cycle, so each cycle it touches is tried. With duration 5
        // and a burst at 1, the slice 5.9 to 6.1 gives k = 1 and fires at 6. The slice is
        // half-open, so a burst on a frame boundary fires once.
        for (float k = std::floor(t0 / dur); k <= std::floor(t1 / dur); k += 1) {
          float at = k * dur + bt;
          if (at >= t0 && at < t1) Emit(b.count);
        }
      } else if (bt >= t0 && bt < t1) {
        Emit(b.count);
      }
    }
  }
}

void ParticleSystem::Simulate(float dt) {
  // Written as a negation so that NaN also becomes 0.
  if (!(dt > 0)) dt = 0;
  if (playing_ && emitting_) {
    float prev = elapsed_;
    elapsed_ += dt;
    // Both times count from the end of the delay. With delay 1, a step from 0.75 to 1.25 gives the
    // slice 0 to 0.25.
    float t0 = std::max(0.f, prev - startDelay), t1 = elapsed_ - startDelay;
    if (t1 > 0) {
      float dur = std::max(duration, 0.0001f);
      float end = loop ? t1 : std::min(t1, dur);
      if (end > t0) {
        // The fraction carries over: at rate 10 and steps of 0.25, the first yields 2.5, emits 2
        // and keeps 0.5, and the next emits 3.
        rateCarry_ += std::max(0.f, rateOverTime) * (end - t0);
        int n = int(rateCarry_);
        rateCarry_ -= float(n);
        Emit(n);
        EmitBursts(t0, end);
      }
      if (!loop && t1 >= dur) emitting_ = false;
    }
  }
  // Particles born above are moved and aged by this same step too.
  for (auto& p : particles_) {
    p.age += dt;
    p.vel = p.vel + gravity * dt;
    p.pos = p.pos + p.vel * dt;
    p.rot += p.spin * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
  // A one-shot stays playing until its last particle dies, so this check follows the removal.
  if (particles_.empty() && !emitting_) playing_ = false;
}

void ParticleSystem::Draw(RenderContext& ctx, const View& view) {
  if (particles_.empty()) return;
  Vec2 origin = worldSpace ? Vec2{} : transform().position().xy();
  float maxPx = 0;
  // One texture serves the whole batch, so it is requested at the largest size any particle can
  // reach.
  for (auto& p : particles_) maxPx = std::max(maxPx, p.size * std::max(sizeOverLifetime.x, sizeOverLifetime.y));
  maxPx *= view.pixelsPerUnit;
  SDL_Texture* tex = sprite.IsSet() ? ctx.Picture(sprite.path, maxPx, maxPx) : ctx.SoftDot();
  if (!tex) return;
  verts_.clear();
  indices_.clear();
  for (auto& p : particles_) {
    float t = std::clamp(p.age / p.life, 0.f, 1.f);
    float half = 0.5f * p.size * Lerp(sizeOverLifetime.x, sizeOverLifetime.y, t) * view.pixelsPerUnit;
    if (half < 0.05f) continue;
    Vec2 c = view.ToScreen(origin + p.pos);
    // A turned square's corner lies about 1.414 half-sizes from its centre, so a margin of 1.5
    // never culls a visible one.
    if (c.x + half * 1.5f < 0 || c.y + half * 1.5f < 0 || c.x - half * 1.5f > view.width || c.y - half * 1.5f > view.height)
      continue;
    SDL_Color col = ToSDLColor({Lerp(startColor.r, endColor.r, t), Lerp(startColor.g, endColor.g, t),
                                Lerp(startColor.b, endColor.b, t), Lerp(startColor.a, endColor.a, t)});
    if (col.a == 0) continue;
    float r = p.rot * kPi / 180.f, cs = std::cos(r) * half, sn = std::sin(r) * half;
    int base = int(verts_.size());
    // Corners counter-clockwise in the world; screen y runs down.
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      float x = corner[k][0], y = corner[k][1];
      float wx = x * cs - y * sn, wy = x * sn + y * cs;
      verts_.push_back({{c.x + wx, c.y - wy}, col, {uv[k][0], uv[k][1]}});
    }
    for (int k : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + k);
  }
  if (verts_.empty()) return;
  RenderContext::Tint(tex, Color::White());
  SDL_BlendMode before = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(tex, &before);
  SDL_SetTextureBlendMode(tex, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(ctx.sdl(), tex, verts_.data(), int(verts_.size()), indices_.data(), int(indices_.size()));
  // The texture may be used by other drawing, so its blend mode is put back.
  SDL_SetTextureBlendMode(tex, before);
}

}  // namespace wb
