// Small vector, colour and 2D transform types used across the engine and the game.
#pragma once
#include <algorithm>
#include <cmath>

namespace wb {

// Plain value types whose arithmetic works component by component and returns a new value; a Vec2
// turns into a Vec3 implicitly with z 0, and xy() drops z again.
struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  // Exact comparison without a tolerance, so results reached by different arithmetic may compare
  // unequal.
  constexpr bool operator==(const Vec2&) const = default;
  float SqrMagnitude() const { return x * x + y * y; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr Vec3(Vec2 v) : x(v.x), y(v.y), z(0) {}
  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr bool operator==(const Vec3&) const = default;
  constexpr Vec2 xy() const { return {x, y}; }
  float SqrMagnitude() const { return x * x + y * y + z * z; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
};

// Channels are stored as given; drawing saturates them at full intensity.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  // The float divisor avoids integer division: 255 gives 1 and 51 gives 0.2. Nothing is clamped
  // here, so 510 gives 2.
  static constexpr Color FromBytes(int r, int g, int b, int a = 255) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
  }
  // Returns a clamped copy, alpha included, and leaves this colour as it was: (1.5, -0.2, 0.5, 1)
  // becomes (1, 0, 0.5, 1).
  Color Saturated() const {
    auto c = [](float v) { return std::clamp(v, 0.f, 1.f); };
    return {c(r), c(g), c(b), c(a)};
  }
};

constexpr float kPi = 3.14159265358979323846f;

}  // namespace wb
