// Particle effects: emission by rate and bursts, simple motion, size and colour over life.
#pragma once
#include <vector>

#include "platform/render.hpp"

namespace wb {

// A burst of `count` particles at `time` seconds into the cycle, repeated `cycles` times
// `interval` seconds apart.
struct ParticleBurst {
  float time = 0;
  int count = 10;
  int cycles = 1;
  float interval = 0.01f;
  void Visit(FieldVisitor& v) {
    v("time", time);
    v("count", count);
    v("cycles", cycles);
    v("interval", interval);
  }
};

// Ranges are [min, max] pairs. Directions are degrees from +x, counter-clockwise, turned with
// the object; `spread` is the full cone width. Sizes are world units. The simulation runs on
// game time and draws its random numbers from the engine's Random, so a seed replays it.
class ParticleSystem : public Renderer {
  WB_BEHAVIOUR(ParticleSystem, Renderer)
 public:
  float duration = 5;
  bool loop = true;
  bool playOnAwake = true;
  float startDelay = 0;
  float rateOverTime = 10;
  std::vector<ParticleBurst> bursts;
  int maxParticles = 1000;
  Vec2 startLifetime{1, 1};
  Vec2 startSpeed{2, 2};
  Vec2 startSize{0.2f, 0.2f};
  Vec2 sizeOverLifetime{1, 1};  // factor at birth, factor at death
  Vec2 startRotation{0, 0};
  Vec2 rotationSpeed{0, 0};
  Color startColor;
  Color endColor;
  float direction = 90;
  float spread = 30;
  float shapeRadius = 0;
  Vec2 gravity{0, 0};  // world units per second squared
  bool worldSpace = true;  // false: particles move with the object
  bool additive = false;
  PictureRef sprite;  // empty: soft round dots

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<ParticleSystem>& ops);
  void OnEnable() override;
  void Update() override;
  void Draw(RenderContext& ctx, const View& view) override;

  void Play();
  void Stop();          // no more emission; live particles finish their lives
  void StopAndClear();
  void Clear();
  void Emit(int count);
  void Simulate(float dt);
  // False once no particle is alive and no more will be emitted.
  bool IsAlive() const;
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return playing_ && emitting_; }
  int particleCount() const { return int(particles_.size()); }

  struct Particle {
    Vec2 pos, vel;
    float age = 0, life = 1, size = 1, rot = 0, spin = 0;
  };
  const std::vector<Particle>& particles() const { return particles_; }

 private:
  void Spawn();
  void EmitBursts(float t0, float t1);
  std::vector<Particle> particles_;
  bool playing_ = false, emitting_ = false;
  float elapsed_ = 0;
  float rateCarry_ = 0;
  std::vector<SDL_Vertex> verts_;
  std::vector<int> indices_;
};

}  // namespace wb
