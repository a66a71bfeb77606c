// Guessing the kind of interface from a device name.
#include <algorithm>

#include "interface/config.hpp"
#include "interface/upper_case.hpp"

namespace lumerand::interface {

Profile Profile::detect(std::string_view device_name) {
  std::string name = upper_case(device_name);
  std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '_'; }, '-');
  // In this order: a name holding both "ES-9" and "ES-8" is an ES-9.
  if (name.find("ES-9") != std::string::npos) return Es9;
  if (name.find("ES-8") != std::string::npos) return Es8;
  if (name.find("NTX") != std::string::npos) return Ntx8cv;
  return Generic;
}

}  // namespace lumerand::interface
