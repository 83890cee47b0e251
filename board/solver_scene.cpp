// Builds the board model from the objects, tags, layers, colliders and behaviours of a world.
#include "board/solver_scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "board/asset.hpp"
#include "board/kinds.hpp"
#include "board/moving.hpp"
#include "board/player.hpp"
#include "board/spikes.hpp"
#include "encounters/amd_loop.hpp"
#include "encounters/lab_script.hpp"
#include "encounters/laser_beam.hpp"
#include "encounters/wave_spike.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"
#include "platform/scene_io.hpp"

namespace wb::solver {

namespace {

bool HasBehaviourNamed(const GameObject& o, const std::string& type) {
  for (auto& c : o.components())
    if (c && c->Type().name == type) return true;
  return false;
}

bool Live(const GameObject& o) { return !o.destroyed() && o.activeInHierarchy(); }

// A collider's rectangle in the world, as the physics service builds it (no rotation on boards).
struct Rect {
  float cx, cy, hx, hy;
};
Rect WorldRect(const BoxCollider2D& c) {
  const Vec3 p = c.transform().position();
  const Vec3 s = c.transform().lossyScale();
  return {p.x + c.offset.x * s.x, p.y + c.offset.y * s.y, std::fabs(c.size.x * s.x) * 0.5f,
          std::fabs(c.size.y * s.y) * 0.5f};
}

// Half extent of a box once shrunk, plus Box2D's polygon skin, which overlap tests count.
float Effective(float h) { return std::max(0.f, h - Physics2D::kBoxShrink) + 0.01f; }

bool Near(float v) { return std::fabs(v - std::round(v)) < 1e-3f; }

// What bumping a blocker does in the model, with a chain's break points.
Kind BlockerOf(const GameObject& o, int* hits) {
  const Asset* a = o.GetComponent<Asset>();
  if (!a) return Kind::Void;  // nothing to kick: the player's bump costs nothing
  const Kind k = ModelKind(KindOf(o));
  if (k == Kind::Chain) *hits = std::max(1, a->breakPoints);  // the kick that takes it to 0 or below breaks it
  return k;
}

bool IsDescendant(const GameObject* o, const GameObject* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

// Whether a wave spike, once set off, stays up: the states its controller passes through on
// their own after the "spike" trigger come to rest somewhere other than where it started. One
// that falls again keeps time, which the search does not model.
bool WaveStaysUp(const anim::Controller& c) {
  const int trigger = c.FindParameter("spike");
  int state = -1;
  for (const anim::Transition& t : c.transitions)
    if (trigger >= 0 && t.trigger == trigger) state = t.to;
  if (state < 0) return false;
  for (size_t steps = 0; steps <= c.states.size(); ++steps) {
    int next = -1;
    for (int i : c.fromState[state]) {
      const anim::Transition& t = c.transitions[i];
      if (t.trigger < 0 && t.flags.empty() && t.hasExitTime) next = t.to;
    }
    if (next < 0) return state != c.defaultState;
    state = next;
  }
  return false;  // round and round: it keeps time
}

// The wave spikes that stay up, each with its lethal blade.
struct HeldWave {
  const GameObject* spike;
  const GameObject* blade;
  bool up;
};
std::vector<HeldWave> HeldWaves(const World& world) {
  std::vector<HeldWave> out;
  for (auto& up : world.objects()) {
    const GameObject& o = *up;
    const Animator* a = o.GetComponent<Animator>();
    if (!Live(o) || !o.GetComponent<WaveSpike>() || !a || !a->controllerData() || !WaveStaysUp(*a->controllerData())) continue;
    const GameObject* blade = nullptr;
    for (auto& other : world.objects())
      if (other->parent() == &o && KindOf(*other) == BoardKind::ChainSpike) blade = other.get();
    const anim::Controller& c = *a->controllerData();
    out.push_back({&o, blade, !a->idle() && a->CurrentStateName() != c.states[c.defaultState].name});
  }
  return out;
}

}  // namespace

Kind ModelKind(BoardKind k) {
  switch (k) {
    case BoardKind::Wall: return Kind::Wall;
    case BoardKind::Void: return Kind::Void;
    case BoardKind::Skeleton: return Kind::Skeleton;
    case BoardKind::Pillar:
    case BoardKind::Core:
      return Kind::Pillar;
    case BoardKind::GiantChain: return Kind::Chain;
    case BoardKind::Laser: return Kind::Wall;  // an emitter shudders and stays
    case BoardKind::Stone:
    case BoardKind::BeamStop:
    case BoardKind::SecretStone:
    // Anything else that can be kicked slides and shudders as a stone does.
    case BoardKind::Other:
    case BoardKind::Player:
    case BoardKind::Seal:
    case BoardKind::Key:
    case BoardKind::LockBox:
    case BoardKind::Armour:
    case BoardKind::Skull:
    case BoardKind::Trap:
    case BoardKind::Goal:
    case BoardKind::ChainSpike:
    case BoardKind::ChainHurt:
    case BoardKind::ChainPacer:
    case BoardKind::Utility:
    case BoardKind::Igniter:
      return Kind::Stone;
  }
  return Kind::Stone;
}

namespace {

struct Found {
  struct Blocker {
    const GameObject* object;
    Rect rect;
  };
  std::vector<Blocker> blockers;
  struct Trigger {
    BoardKind what;  // Key (seals too), Armour, Skull, ChainSpike, LockBox or Goal
    Rect rect;
    const GameObject* box = nullptr;  // lock boxes: the box that blocks
  };
  std::vector<Trigger> triggers;
  std::vector<const Spikes*> traps;
};

std::string Where(const GameObject& o) { return "object '" + o.Path() + "'"; }

}  // namespace

namespace {

// The lasers that kill on every frame, and what stops their kill rays: colliders on that layer
// under a piece move with it, the rest stay where they are.
template <class Covered>
void ReadLasers(const World& world, const GameObject& po, bool atSceneStart, const std::map<const GameObject*, size_t>& pieceIndex,
                const Covered& covered, Level& L, std::vector<std::string>& notes, std::vector<std::string>& keepsTime) {
  std::vector<const LaserBeam*> live;
  for (auto& up : world.objects()) {
    const GameObject& o = *up;
    if (!Live(o)) continue;
    const LaserBeam* laser = o.GetComponent<LaserBeam>();
    if (!laser || !laser->enabled()) continue;
    // A puzzle laser (1) turns live as the scene starts; read in play, 1 is a switched-off one.
    if (laser->mode == 2) {
      notes.push_back(Where(o) + ": a pattern laser fires on a timer (a step every 0.88 s), which the search does not model");
      keepsTime.push_back(notes.back());
      continue;
    }
    if (laser->mode != 0 && !(atSceneStart && laser->mode == 1)) continue;
    const Vec2 d = laser->RayDirection();
    const Vec2 at = laser->RayOrigin();
    const bool alongGrid = (std::fabs(d.x) == 1 && d.y == 0) || (d.x == 0 && std::fabs(d.y) == 1);
    // Her hitbox is half a tile across: a beam off the middle of its row or column may miss it.
    const bool centred = d.x == 0 ? Near(at.x) : Near(at.y);
    if (!alongGrid || !centred) {
      notes.push_back(Where(o) + ": a laser off the grid's rows and columns is not modelled");
      continue;
    }
    if (!live.empty() && laser->killMask() != live.front()->killMask())
      notes.push_back(Where(o) + ": its kill ray meets other layers than the first laser's, and is read as that one's");
    const int cell = L.Cell(int(std::lround(at.x)), int(std::lround(at.y)));
    if (cell < 0) continue;  // beyond everything the board holds: it crosses no tile she reaches
    live.push_back(laser);
    L.lasers.push_back({cell, int(d.x), int(d.y)});
  }
  if (live.empty()) return;
  const int mask = live.front()->killMask();
  bool target = false;
  for (auto& up : world.objects()) {
    const GameObject& o = *up;
    if (!Live(o) || o.layer < 0 || o.layer > 31 || !((static_cast<uint32_t>(mask) >> o.layer) & 1u)) continue;
    for (auto& c : o.components()) {
      auto* box = dynamic_cast<const BoxCollider2D*>(c.get());
      if (!box || !box->enabled()) continue;
      if (IsDescendant(&o, &po)) {
        target = target || KindOfTag(o.tag) == BoardKind::Player;
        continue;
      }
      // A row follower takes her row every frame: its stop goes with her, not with the tile it was read on.
      const GameObject* follower = &o;
      while (follower && !HasBehaviourNamed(*follower, "pusherScript")) follower = follower->parent();
      if (follower) {
        const int col = L.Cell(int(std::lround(follower->transform.position().x)), L.originY);
        if (col < 0) continue;  // beside the board: no beam of it crosses that column
        if (std::find(L.followers.begin(), L.followers.end(), col) != L.followers.end()) continue;
        L.followers.push_back(col);
        // It takes her row on its first frame, but the physics has it where it was for that frame.
        if (atSceneStart && std::lround(follower->transform.position().y) != std::lround(po.transform.position().y))
          notes.push_back(Where(*follower) + ": a row follower that starts off her row stops the beams of her row a frame "
                          "late, so a beam there may kill her as the level starts; place it on her tile");
        continue;
      }
      const GameObject* owner = &o;
      while (owner && !pieceIndex.count(owner)) owner = owner->parent();
      if (owner) {
        L.pieces[pieceIndex.at(owner)].stopsBeam = true;
        continue;
      }
      if (L.beamStop.empty()) L.beamStop.assign(L.width * L.height, 0);
      for (int cell : covered(WorldRect(*box))) L.beamStop[cell] = 1;
    }
  }
  if (!target) {
    notes.push_back("the player carries nothing tagged \"player\" on the kill ray's layer, so no laser can hurt her");
    L.lasers.clear();
  }
}

// The laboratory's pillars: the break that brings its count to 0 ends the level.
void ReadPillarPuzzle(const World& world, const std::map<const GameObject*, size_t>& pieceIndex, Level& L,
                      std::vector<std::string>& notes) {
  const LabScript* lab = world.FindObjectOfType<LabScript>();
  if (!lab || lab->pillarCount <= 0) return;
  if (!lab->dialogue) {
    notes.push_back(Where(lab->gameObject()) + ": the pillar puzzle has no dialogue to hand over to, so breaking the pillars wins nothing");
    return;
  }
  int pillars = 0;
  for (auto& [o, i] : pieceIndex) {
    const Asset* a = o->GetComponent<Asset>();
    if (!a || KindOf(*o) != BoardKind::Pillar || a->labScript.get() != &lab->gameObject()) continue;
    L.pieces[i].puzzlePillar = true;
    ++pillars;
  }
  if (pillars < lab->pillarCount)
    notes.push_back(Where(lab->gameObject()) + ": the pillar puzzle counts " + std::to_string(lab->pillarCount) + " pillars but " +
                    std::to_string(pillars) + " report to it, so it never ends");
  L.pillarsToWin = lab->pillarCount;
}

}  // namespace

std::vector<const GameObject*> FindGoals(const World& world) {
  std::vector<const GameObject*> sprites, tagged, named;
  for (auto& o : world.objects()) {
    if (!Live(*o)) continue;
    if (HasBehaviourNamed(*o, "GoalSprite")) sprites.push_back(o.get());
    if (KindOf(*o) == BoardKind::Goal) tagged.push_back(o.get());
    if (o->name == "Goal") named.push_back(o.get());
  }
  return !sprites.empty() ? sprites : !tagged.empty() ? tagged : named;
}

Extracted ExtractLevel(const World& world, bool atSceneStart) {
  Extracted out;
  const Player* player = world.FindObjectOfType<Player>();
  if (!player) {
    out.error = "no player on the board";
    return out;
  }
  const GameObject& po = player->gameObject();
  const std::vector<const GameObject*> goals = FindGoals(world);
  const GameObject* spikeParent = player->spikeParent.get();

  const std::vector<HeldWave> waves = HeldWaves(world);
  auto isBlade = [&](const GameObject& o) {
    return std::any_of(waves.begin(), waves.end(), [&](const HeldWave& w) { return w.blade == &o; });
  };
  Found f;
  for (auto& up : world.objects()) {
    const GameObject& o = *up;
    if (!Live(o) || &o == &po || isBlade(o)) continue;
    const BoardKind kind = KindOf(o);
    for (auto& c : o.components()) {
      auto* box = dynamic_cast<const BoxCollider2D*>(c.get());
      if (!box || !box->enabled()) continue;
      const Rect r = WorldRect(*box);
      const bool inGoal = std::find(goals.begin(), goals.end(), &o) != goals.end();
      // Casts see every collider on the blocking layer, triggers too: a goal trigger there
      // stops her in front of it.
      if (o.layer == kBlockingLayer) {
        f.blockers.push_back({&o, r});
        if (inGoal && box->isTrigger) {
          f.triggers.push_back({BoardKind::Goal, r});
          out.notes.push_back(Where(o) + ": the goal's trigger is on the blocking layer, so it cannot be entered");
        }
        continue;
      }
      if (!box->isTrigger) continue;
      if (inGoal) {
        f.triggers.push_back({BoardKind::Goal, r});
        continue;
      }
      switch (kind) {
        case BoardKind::Key:
        case BoardKind::Seal:
          f.triggers.push_back({BoardKind::Key, r});
          break;
        case BoardKind::Armour:
        case BoardKind::Skull:
        case BoardKind::ChainSpike:
          f.triggers.push_back({kind, r});
          break;
        case BoardKind::ChainHurt:
          out.notes.push_back(Where(o) + ": chains that cost hearts are not modelled");
          out.keepsTime.push_back(out.notes.back());
          break;
        case BoardKind::ChainPacer:
          out.notes.push_back(Where(o) + ": the chains and the spike wall it sets off keep time, which is not modelled");
          out.keepsTime.push_back(out.notes.back());
          break;
        case BoardKind::LockBox:
          if (!o.parent()) {
            out.notes.push_back(Where(o) + ": a lock-box trigger without a box is ignored");
            break;
          }
          f.triggers.push_back({BoardKind::LockBox, r, o.parent()});
          break;
        // The player's turn hears no other trigger (traps are read below; a goal that is not
        // the level's goal ends nothing).
        case BoardKind::Other:
        case BoardKind::Player:
        case BoardKind::Skeleton:
        case BoardKind::Stone:
        case BoardKind::Wall:
        case BoardKind::Void:
        case BoardKind::Pillar:
        case BoardKind::Core:
        case BoardKind::Laser:
        case BoardKind::BeamStop:
        case BoardKind::GiantChain:
        case BoardKind::Trap:
        case BoardKind::Goal:
        case BoardKind::SecretStone:
        case BoardKind::Utility:
        case BoardKind::Igniter:
          break;
      }
    }
    if (const Spikes* s = o.GetComponent<Spikes>()) {
      // Only traps below the player's spikeParent advance; only a trap's own kind ever gets a victim.
      if (spikeParent && IsDescendant(&o, spikeParent) && kind == BoardKind::Trap) f.traps.push_back(s);
    }
  }

  // The rectangle: everything found, and one tile around it.
  const Vec3 pp = po.transform.position();
  if (!Near(pp.x) || !Near(pp.y)) {
    out.error = Where(po) + ": the player stands between tiles";
    return out;
  }
  float minX = pp.x, maxX = pp.x, minY = pp.y, maxY = pp.y;
  auto grow = [&](const Rect& r) {
    minX = std::min(minX, r.cx - r.hx);
    maxX = std::max(maxX, r.cx + r.hx);
    minY = std::min(minY, r.cy - r.hy);
    maxY = std::max(maxY, r.cy + r.hy);
  };
  for (auto& b : f.blockers) grow(b.rect);
  for (auto& t : f.triggers) grow(t.rect);
  for (auto* s : f.traps) grow({s->transform().position().x, s->transform().position().y, 0.5f, 0.5f});
  Level L;
  L.originX = static_cast<int>(std::floor(minX)) - 1;
  L.originY = static_cast<int>(std::floor(minY)) - 1;
  L.width = static_cast<int>(std::ceil(maxX)) + 2 - L.originX;
  L.height = static_cast<int>(std::ceil(maxY)) + 2 - L.originY;
  if (L.width * L.height > 65000) {
    out.error = "the board spans " + std::to_string(L.width) + " x " + std::to_string(L.height) + " tiles, too many";
    return out;
  }
  L.fixed.assign(L.width * L.height, -1);

  const int cells = L.width * L.height;
  // Tiles whose centre a blocker covers: a line cast to that centre ends inside it.
  auto covered = [&](const Rect& r) {
    std::vector<int> out;
    const float hx = std::max(0.f, r.hx - Physics2D::kBoxShrink), hy = std::max(0.f, r.hy - Physics2D::kBoxShrink);
    for (int c = 0; c < cells; ++c) {
      if (std::fabs(L.X(c) - r.cx) <= hx && std::fabs(L.Y(c) - r.cy) <= hy) out.push_back(c);
    }
    return out;
  };
  // Tiles on which the player's own box overlaps a trigger.
  BoxCollider2D* pbox = po.GetComponent<BoxCollider2D>();
  const Rect pr = pbox ? WorldRect(*pbox) : Rect{pp.x, pp.y, 0.5f, 0.5f};
  auto inside = [&](const Rect& r) {
    Level::Area a;
    const float ox = pr.cx - pp.x, oy = pr.cy - pp.y;
    for (int c = 0; c < cells; ++c) {
      if (std::fabs(L.X(c) + ox - r.cx) < Effective(r.hx) + Effective(pr.hx) &&
          std::fabs(L.Y(c) + oy - r.cy) < Effective(r.hy) + Effective(pr.hy))
        a.cells.push_back(c);
    }
    return a;
  };

  std::map<const GameObject*, size_t> boxIndex, pieceIndex;
  for (auto& t : f.triggers) {
    if (t.what != BoardKind::LockBox) continue;
    if (boxIndex.count(t.box)) {
      Level::Area extra = inside(t.rect);
      auto& area = L.boxes[boxIndex[t.box]].area.cells;
      for (int c : extra.cells)
        if (std::find(area.begin(), area.end(), c) == area.end()) area.push_back(c);
      continue;
    }
    const Vec3 bp = t.box->transform.position();
    int hits = 0;
    Kind k = BlockerOf(*t.box, &hits);
    if (k != Kind::Wall && k != Kind::Void) {
      out.notes.push_back(Where(*t.box) + ": a lock box that slides or breaks (" + KindName(KindOf(*t.box)) +
                          ") is played as a wall");
      k = Kind::Wall;
    }
    boxIndex[t.box] = L.boxes.size();
    L.boxes.push_back({L.Cell(int(std::lround(bp.x)), int(std::lround(bp.y))), k, inside(t.rect), t.box->layer != kBlockingLayer});
  }

  for (auto& b : f.blockers) {
    if (boxIndex.count(b.object)) continue;  // a lock box blocks only while closed
    int hits = 0;
    const Kind k = BlockerOf(*b.object, &hits);
    const bool piece = k != Kind::Wall && k != Kind::Void;  // it slides, breaks or gives way
    if (piece) {
      const Vec3 p = b.object->transform.position();
      const int cell = L.Cell(int(std::lround(p.x)), int(std::lround(p.y)));
      if (!Near(p.x) || !Near(p.y) || b.rect.hx > 0.51f || b.rect.hy > 0.51f || cell < 0) {
        out.error = Where(*b.object) + ": a piece that moves must fill exactly one tile";
        return out;
      }
      pieceIndex[b.object] = L.pieces.size();
      L.pieces.push_back({k, cell, hits});
      L.pieces.back().ignites = KindOf(*b.object) == BoardKind::Igniter;
      continue;
    }
    // Tile edges lie halfway between whole positions.
    auto edge = [](float v) { return Near(v + 0.5f); };
    if (!edge(b.rect.cx + b.rect.hx) || !edge(b.rect.cy + b.rect.hy) || !edge(b.rect.cx - b.rect.hx) ||
        !edge(b.rect.cy - b.rect.hy))
      out.notes.push_back(Where(*b.object) + ": a blocker off the tile grid is played as the tiles whose centre it covers");
    for (int c : covered(b.rect)) {
      // A wall wins over a free bump on the same tile: the kick then costs a turn.
      if (L.fixed[c] < 0 || k == Kind::Wall) L.fixed[c] = static_cast<int8_t>(k);
    }
  }

  for (const Spikes* s : f.traps) {
    const Vec3 p = s->transform().position();
    L.traps.push_back({L.Cell(int(std::lround(p.x)), int(std::lround(p.y))), s->spikeUp, s->spikeStatic});
  }
  for (auto& t : f.triggers) {
    if (t.what == BoardKind::Key) L.keys.push_back(inside(t.rect));
    if (t.what == BoardKind::Armour) L.armors.push_back(inside(t.rect));
    if (t.what == BoardKind::Skull) L.skulls.push_back(inside(t.rect));
    if (t.what == BoardKind::ChainSpike) L.deadly.push_back(inside(t.rect));
    if (t.what == BoardKind::Goal) {
      Level::Area a = inside(t.rect);
      L.goal.cells.insert(L.goal.cells.end(), a.cells.begin(), a.cells.end());
    }
  }
  for (const HeldWave& w : waves) {
    const Vec3 p = w.spike->transform.position();
    const int cell = L.Cell(int(std::lround(p.x)), int(std::lround(p.y)));
    const BoxCollider2D* box = w.blade ? w.blade->GetComponent<BoxCollider2D>() : nullptr;
    if (!Near(p.x) || !Near(p.y) || cell < 0 || !box) {
      out.notes.push_back(Where(*w.spike) + ": a wave spike off the tiles, or without a lethal blade, is left out");
      continue;
    }
    L.waves.push_back({cell, inside(WorldRect(*box)), w.up});
  }
  if (!L.skulls.empty()) out.notes.push_back("skulls are played without the short immunity after an armour break");
  ReadLasers(world, po, atSceneStart, pieceIndex, covered, L, out.notes, out.keepsTime);
  ReadPillarPuzzle(world, pieceIndex, L, out.notes);
  // The machine's fight is won on time: its steps, bombs and shots follow the loop's animation.
  if (const AMDLoop* step = world.FindObjectOfType<AMDLoop>(true)) {
    out.timed = Where(step->gameObject()) + ": the machine boss's fight runs on time (its attack steps, bombs, cannons and " +
                "timed laser shots follow the loop animation), which the search does not model; the level is proved by " +
                "playing it, in the story test";
    out.notes.push_back(out.timed);
  }

  // A giant chain counts no kick until its bar shows, and the bar comes on the chain loop's time.
  if (out.timed.empty()) {
    std::vector<Asset*> assets;
    world.FindObjectsOfType(assets, true);
    for (const Asset* a : assets) {
      const GameObject* bar = a->bossHP.get();
      if (KindOf(a->gameObject()) != BoardKind::GiantChain || !bar || bar->activeInHierarchy()) continue;
      out.timed = Where(a->gameObject()) + ": the giant chain counts no kick until its bar shows, on the chain loop's " +
                  "time, which the search does not model; the level is proved by playing it, in the story test";
      out.notes.push_back(out.timed);
      break;
    }
  }

  L.player = L.Cell(int(std::lround(pp.x)), int(std::lround(pp.y)));
  L.will = player->will;
  L.keyMaster = player->keyMaster;
  L.armored = player->armored;
  L.enterAtStart = atSceneStart;
  out.level = std::move(L);
  return out;
}

EngineConfig HeadlessConfig(const std::string& assetsRoot, const std::string& dataDir) {
  EngineConfig cfg;
  cfg.headless = true;
  if (!assetsRoot.empty()) cfg.assetsRoot = assetsRoot;
  if (!dataDir.empty()) cfg.dataDir = dataDir;
  return cfg;
}

Extracted LoadLevelFile(const std::string& sceneFile, const std::string& assetsRoot, const std::string& dataDir) {
  Engine engine(HeadlessConfig(assetsRoot, dataDir));
  try {
    engine.LoadSceneFileNow(sceneFile);
  } catch (const SceneError& e) {
    Extracted out;
    out.error = e.what();
    return out;
  }
  Extracted out = ExtractLevel(engine.world());
  if (!out.error.empty()) out.error = sceneFile + ": " + out.error;
  return out;
}

std::vector<int> Signature(const Level& L, const State& s) {
  std::vector<int> out{L.X(s.player), L.Y(s.player), s.will, s.keyMaster, s.armored};
  auto sorted = [&](std::vector<std::array<int, 4>> v) {
    std::sort(v.begin(), v.end());
    out.push_back(static_cast<int>(v.size()));
    for (auto& e : v) out.insert(out.end(), e.begin(), e.end());
  };
  std::vector<std::array<int, 4>> items;
  for (size_t i = 0; i < s.piece.size(); ++i) {
    const bool chain = L.pieces[i].kind == Kind::Chain;
    if (s.piece[i] < 0 || (chain && s.hits[i] <= 0)) continue;
    items.push_back({int(L.pieces[i].kind), L.X(s.piece[i]), L.Y(s.piece[i]), chain ? s.hits[i] : 0});
  }
  sorted(items);
  items.clear();
  for (size_t t = 0; t < L.traps.size(); ++t) items.push_back({L.X(L.traps[t].cell), L.Y(L.traps[t].cell), s.trapUp[t], 0});
  sorted(items);
  items.clear();
  for (size_t b = 0; b < L.boxes.size(); ++b) items.push_back({L.X(L.boxes[b].cell), L.Y(L.boxes[b].cell), s.boxOpen[b], 0});
  sorted(items);
  // Pickups by the first tile of their area; the ones taken are gone from the board.
  auto pickups = [&](const std::vector<Level::Area>& areas, const std::vector<uint8_t>& taken, int what) {
    items.clear();
    for (size_t k = 0; k < areas.size(); ++k)
      if (!taken[k] && !areas[k].cells.empty())
        items.push_back({what, L.X(areas[k].cells.front()), L.Y(areas[k].cells.front()), 0});
    sorted(items);
  };
  pickups(L.keys, s.keyTaken, 0);
  pickups(L.armors, s.armorTaken, 1);
  items.clear();
  for (size_t w = 0; w < L.waves.size(); ++w) items.push_back({L.X(L.waves[w].cell), L.Y(L.waves[w].cell), s.waveUp[w], 0});
  sorted(items);
  return out;
}

std::optional<int> ReplayInModel(const Level& level, const std::vector<Dir>& moves, bool* won) {
  Rules rules(level);
  bool w = false, died = false;
  State s = rules.Initial(&w, &died);
  if (died) return std::nullopt;
  for (Dir d : moves) {
    if (w) break;
    TurnResult r = rules.Play(s, d);
    if (r == TurnResult::Free || r == TurnResult::Died) return std::nullopt;
    if (r == TurnResult::Won) w = true;
  }
  if (won) *won = w;
  return s.will;
}

}  // namespace wb::solver
