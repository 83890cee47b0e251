// Fuzz target: a settings file read, written back with one more value, and read again the same.
#include <fstream>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_engine.hpp"
#include "platform/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  // Files set aside by earlier inputs would pile up.
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(f.data, ec)) std::filesystem::remove_all(entry.path(), ec);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(f.data / "settings.json", std::ios::binary);
    out << bytes;
  }
  wb::Settings first(*f.engine);
  const int value = static_cast<int>(size) - 1000;
  first.SetInt("fuzz.written", value);
  wb::Settings second(*f.engine);
  if (second.GetInt("fuzz.written", value + 1) != value) wbfuzz::Finding("a value written was not read back");
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (!j.is_object()) return 0;
  for (auto& [key, unused] : j.items()) {
    (void)unused;
    if (key == "fuzz.written") continue;
    if (first.HasKey(key) != second.HasKey(key) || first.GetInt(key, -7) != second.GetInt(key, -7))
      wbfuzz::Finding("the value of '" + key + "' changed in a write");
  }
  return 0;
}
