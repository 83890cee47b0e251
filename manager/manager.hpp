// The game-wide manager: shared flags, the sound-effect pool, machine sounds, music and volumes.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class Manager : public Behaviour {
  WB_BEHAVIOUR(Manager, Behaviour)
 public:
  // The single instance of the running engine; empty until its first manager wakes.
  static Manager* instance();

  TemplateRef vfxSource;                      // template picked by the last RandomizeVfx
  std::vector<Ref<AudioSource>> efxSourceArray;  // the effect pool
  Ref<AudioSource> musicSource, sinLoopSource, sinSource, amdSource;
  float lowPitchRange = 0.95f;
  float highPitchRange = 1.05f;
  bool playerTurn = false;
  std::vector<std::string> menuTxt, dlcTxt;
  bool deadSound = false;
  float mute = 1.0f;
  bool doorsClosing = false;
  bool machineStatus = false;
  bool first = true;
  int AMDphase = 0;
  bool dlcTransition = false;
  bool amdStatus = false;
  ClipRef amdLoopTrack, sinLoopTrack;
  bool steam = false;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<Manager>& ops);
  void Awake() override;
  void OnDestroy() override;

  // Plays one of `clips`, picked at random, on the next source of the pool; what is heard merges
  // (AudioSource::PlayMerged), so a move's many sounds do not cut off one another.
  void RandomizeSfx(bool pitchBool, std::initializer_list<const ClipRef*> clips);
  void RandomizeSfx(bool pitchBool, const std::vector<ClipRef>& clips);
  // Creates a copy of one of `clips`, picked at random, at `place` (offset a little when `random`).
  GameObject* RandomizeVfx(const std::vector<TemplateRef>& clips, Vec3 place, bool random);
  GameObject* RandomizeVfx(const TemplateRef& clip, Vec3 place, bool random);
  void PlaySingle(const ClipRef& clip);
  void PlaySin(const ClipRef& sinClip);
  void PlayAMD(const ClipRef& amdClip);
  void PlayHands(const ClipRef& handClip);
  void LoopAMD();
  void LoopMute();
  void SinMuter(bool absolute);

  // Music and volumes.
  void VolumeChange(int type, int lvl);
  Routine SongChanger(ClipRef track);
  void SongChange(const ClipRef& track);
  // Starts SongChanger on the manager's own object, so a fade outlives a scene load.
  void StartSongChange(const ClipRef& track);

  // Volume of a level 0 to 3 under a mute factor.
  static float LevelVolume(int lvl, float mute);

 private:
  Routine SinChanger();
  AudioSource* NextEffectSource(bool pitchBool, size_t count, size_t& pick);
  bool Gated() const { return deadSound && !doorsClosing; }
  void PlayOn(AudioSource* s, const ClipRef& clip);

  int currentSource = 0;
  Ref<AudioSource> efxSource;
  // Animation events and buttons name clips by path.
  void PlaySingleNamed(const std::string& path) { PlaySingle(ClipRef{path}); }
  void PlaySinNamed(const std::string& path) { PlaySin(ClipRef{path}); }
  void PlayAMDNamed(const std::string& path) { PlayAMD(ClipRef{path}); }
  void PlayHandsNamed(const std::string& path) { PlayHands(ClipRef{path}); }
  void SongChangeNamed(const std::string& path) { SongChange(ClipRef{path}); }
};

}  // namespace wb
