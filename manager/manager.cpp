// The manager's sound pool, machine sounds, effects, music fades and stored volume levels.
#include "manager/manager.hpp"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>

#include "platform/settings.hpp"
#include "platform/textfile.hpp"

namespace wb {

// Keeps one manager alive per engine and routes the game's sounds through it. Awake claims the
// engine's slot, reads the menu texts and applies the stored levels, so the sources must be in
// place by then. Effects take turns on a pool, machine sounds share three fixed sources, and music
// changes by a fade that runs as a routine. deadSound silences effects and machine clips alike,
// except for the one effect that doorsClosing lets through.
WB_REGISTER(Manager)

namespace {
// Each engine's single manager, so that engines side by side each keep their own.
class ManagerSlot : public System {
 public:
  explicit ManagerSlot(Engine&) {}
  Ref<Manager> instance;
};
WB_SYSTEM(ManagerSlot, 0)

Ref<Manager>& SlotOf(const Behaviour& b) { return b.gameObject().world().engine().Service<ManagerSlot>().instance; }
}  // namespace

// Null without a current engine, without a slot or before a manager has claimed it, so callers
// must test the result.
Manager* Manager::instance() {
  Engine* e = Engine::CurrentOrNull();
  ManagerSlot* slot = e ? e->ServiceOrNull<ManagerSlot>() : nullptr;
  return slot ? slot->instance.get() : nullptr;
}

// menuTxt, dlcTxt and efxSource are not visited: Awake reads the first two and NextEffectSource
// picks the third.
void Manager::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("vfxSource", vfxSource);
  v("efxSourceArray", efxSourceArray);
  v("currentSource", currentSource);
  v("musicSource", musicSource);
  v("sinLoopSource", sinLoopSource);
  v("sinSource", sinSource);
  v("amdSource", amdSource);
  v("lowPitchRange", lowPitchRange);
  v("highPitchRange", highPitchRange);
  v("playerTurn", playerTurn);
  v("deadSound", deadSound);
  v("mute", mute);
  v("doorsClosing", doorsClosing);
  v("machineStatus", machineStatus);
  v("first", first);
  v("AMDphase", AMDphase);
  v("dlcTransition", dlcTransition);
  v("amdStatus", amdStatus);
  v("amdLoopTrack", amdLoopTrack);
  v("sinLoopTrack", sinLoopTrack);
  v("steam", steam);
}

void Manager::Operations(Ops<Manager>& ops) {
  // Operations called by name carry a text, so these go to the Named variants, which turn a path
  // into a clip.
  ops.Add("PlaySingle", &Manager::PlaySingleNamed)
      .Add("PlaySin", &Manager::PlaySinNamed)
      .Add("PlayAMD", &Manager::PlayAMDNamed)
      .Add("PlayHands", &Manager::PlayHandsNamed)
      .Add("SongChange", &Manager::SongChangeNamed)
      .Add("LoopAMD", &Manager::LoopAMD)
      .Add("LoopMute", &Manager::LoopMute);
}

void Manager::Awake() {
  Ref<Manager>& instance = SlotOf(*this);
  // A second manager, such as one in a scene loaded later, removes its whole object and returns
  // before it touches the texts or volumes.
  if (Manager* other = instance.get(); other && other != this) {
    gameObject().world().Destroy(&gameObject());
    return;
  }
  instance.Set(this);
  gameObject().world().DontDestroyOnLoad(&gameObject());
  SDL_ShowCursor(SDL_DISABLE);
  // If the file cannot be read, the list stays as it was.
  if (auto lines = ReadTextLines("local/m.json")) menuTxt = std::move(*lines);
  if (auto lines = ReadTextLines("/localQV/qv_m.json")) dlcTxt = std::move(*lines);
  Settings& s = Settings::Get();
  // With nothing stored, music starts at level 2 and effects at 3. VolumeChange also writes the
  // level back, so these defaults become stored values.
  VolumeChange(0, s.GetLevel("musicVol", 2));
  VolumeChange(1, s.GetLevel("efxVol", 3));
}

void Manager::OnDestroy() {
  Ref<Manager>& instance = SlotOf(*this);
  // A duplicate destroyed by Awake comes through here too and must not empty the slot of the
  // manager that stays.
  if (instance.get() == this) instance.Reset();
}

void Manager::PlayOn(AudioSource* s, const ClipRef& clip) {
  if (!s) return;
  s->SetClip(clip);
  s->Play();
}

AudioSource* Manager::NextEffectSource(bool pitchBool, size_t count, size_t& pick) {
  // An empty clip list returns before the door's pass is cleared, so it does not use the pass up.
  if (Gated() || count == 0) return nullptr;
  doorsClosing = false;  // the door's pass admits exactly one effect
  if (efxSourceArray.empty()) return nullptr;
  // Strict round robin: a source still playing is cut off.
  efxSource = efxSourceArray[currentSource];
  // With three sources the index runs 0, 1, 2, 0. It must stay below the pool's size, as it is
  // used above without a check.
  currentSource = (currentSource + 1) % static_cast<int>(efxSourceArray.size());
  Random& rng = Engine::Current().random();
  // `pick` is written only on this path; callers read it only when a source comes back.
  pick = static_cast<size_t>(rng.Range(0, static_cast<int>(count)));
  AudioSource* src = efxSource.get();
  // Pitch stays on a source between uses, so a plain effect has to set it back to 1.
  if (src) src->SetPitch(pitchBool ? rng.Range(lowPitchRange, highPitchRange) : 1.f);
  return src;
}

void Manager::RandomizeSfx(bool pitchBool, std::initializer_list<const ClipRef*> clips) {
  size_t pick = 0;
  if (AudioSource* src = NextEffectSource(pitchBool, clips.size(), pick)) src->PlayMerged(*clips.begin()[pick]);
}

void Manager::RandomizeSfx(bool pitchBool, const std::vector<ClipRef>& clips) {
  size_t pick = 0;
  if (AudioSource* src = NextEffectSource(pitchBool, clips.size(), pick)) src->PlayMerged(clips[pick]);
}

GameObject* Manager::RandomizeVfx(const std::vector<TemplateRef>& clips, Vec3 place, bool random) {
  if (clips.empty()) return nullptr;
  Random& rng = Engine::Current().random();
  // Kept in the field so that the last template picked can be read afterwards.
  vfxSource = clips[rng.Range(0, static_cast<int>(clips.size()))];
  return RandomizeVfx(vfxSource, place, random);
}

GameObject* Manager::RandomizeVfx(const TemplateRef& clip, Vec3 place, bool random) {
  if (!clip.IsSet()) return nullptr;
  if (random) {
    Random& rng = Engine::Current().random();
    // Shifts x and y by up to 0.1 either way; z stays, and so does the depth.
    place.x += rng.Range(-0.1f, 0.1f);
    place.y += rng.Range(-0.1f, 0.1f);
  }
  // The template keeps its own rotation; only the place is ours.
  return gameObject().world().InstantiateAt(clip, place);
}

// Plays on the source that the last random effect used, replacing its clip; before any such effect
// there is none and nothing plays.
void Manager::PlaySingle(const ClipRef& clip) { PlayOn(efxSource.get(), clip); }

void Manager::PlaySin(const ClipRef& sinClip) {
  if (deadSound) return;
  StartRoutine(SinChanger());
  PlayOn(sinSource.get(), sinClip);
}

Routine Manager::SinChanger() {
  // Each PlaySin flips the machine between on and off; the hum is heard only while it is on.
  machineStatus = !machineStatus;
  if (AudioSource* hum = sinLoopSource.get()) hum->SetMute(!machineStatus);
  co_await Wait(0.1);
}

void Manager::PlayAMD(const ClipRef& amdClip) {
  if (deadSound) return;
  // Shares sinSource with PlaySin, so either one replaces the other's clip; amdSource is used by
  // PlayHands.
  PlayOn(sinSource.get(), amdClip);
}

void Manager::PlayHands(const ClipRef& handClip) {
  if (deadSound) return;
  PlayOn(amdSource.get(), handClip);
}

void Manager::LoopAMD() {
  if (AudioSource* hum = sinLoopSource.get()) {
    PlayOn(hum, amdLoopTrack);
    hum->SetMute(false);
  }
  // Set even without a hum source; it lets SinMuter toggle the hum while machineStatus is false.
  amdStatus = true;
}

void Manager::LoopMute() {
  if (AudioSource* hum = sinLoopSource.get()) {
    // The loop keeps running muted, so SinChanger only has to lift the mute.
    PlayOn(hum, sinLoopTrack);
    hum->SetMute(true);
  }
  amdStatus = false;
}

void Manager::SinMuter(bool absolute) {
  AudioSource* hum = sinLoopSource.get();
  // The absolute form forces the hum off and marks the machine as off. The other form toggles the
  // hum, and only while the machine or the AMD loop is on, so a second call undoes the first.
  if (absolute) {
    if (hum) hum->SetMute(true);
    machineStatus = false;
  } else if ((machineStatus || amdStatus) && hum) {
    hum->SetMute(!hum->mute);
  }
  for (AudioSource* s : {sinSource.get(), amdSource.get()}) {
    if (!s) continue;
    // Both forms flip the pause of these sources: playing ones stop, paused ones resume.
    if (s->isPlaying())
      s->Pause();
    else
      s->UnPause();
  }
}

float Manager::LevelVolume(int lvl, float mute) {
  // With a mute factor of 1, levels 0 to 3 give 0, about 0.373, about 0.707 and 1.
  float v = (static_cast<float>(lvl) / 3.f) * mute;
  if (lvl == 1 || lvl == 2) v += 0.04f;  // the lift is not scaled by the mute factor
  return v;
}

void Manager::VolumeChange(int type, int lvl) {
  const float v = LevelVolume(lvl, mute);
  // Type 1 means effects and machine sounds; every other value means music. The level is stored,
  // not the volume, so the mute factor is applied afresh each time.
  if (type == 1) {
    for (AudioSource* s : {sinLoopSource.get(), sinSource.get(), amdSource.get()})
      if (s) s->SetVolume(v);
    for (auto& s : efxSourceArray)
      if (s) s->SetVolume(v);
    Settings::Get().SetInt("efxVol", lvl);
  } else {
    if (AudioSource* m = musicSource.get()) m->SetVolume(v);
    Settings::Get().SetInt("musicVol", lvl);
  }
}

// The track is taken by value because the routine outlives the call, and a reference could dangle
// after the first wait.
Routine Manager::SongChanger(ClipRef track) {
  AudioSource* m = musicSource.get();
  if (!m) co_return;
  // The volume to return to once the old track has faded out.
  const float tempVol = m->volume;
  while (m->volume > 0) {
    // Rounding must not add a 26th step to a fade from full volume.
    float lower = m->volume - 0.04f;
    // Steps of 0.04 take 25 rounds from full volume and 18 from level 2's 0.707; the last lands
    // exactly on 0 and ends the loop.
    m->SetVolume(lower < 1e-5f ? 0.f : lower);
    co_await Wait(0.01);  // at least one frame
    // The source may have been destroyed during the wait, so the pointer is fetched again.
    m = musicSource.get();
    if (!m) co_return;
  }
  // The volume comes back before the new clip starts. An unset track leaves the music silent.
  m->SetVolume(tempVol);
  m->SetClip(track);
  if (track.IsSet()) m->Play();
}

void Manager::SongChange(const ClipRef& track) { StartSongChange(track); }

void Manager::StartSongChange(const ClipRef& track) { gameObject().StartRoutine(SongChanger(track)); }

}  // namespace wb
