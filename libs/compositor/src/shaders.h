#pragma once
#include <string>

namespace zelvane::compositor::shaders {

// Complete GLSL ES 3.00 fragment stages of the compositor's passes.
const std::string& layer();
const std::string& blend();
const std::string& mask();
const std::string& difference_key();
const std::string& transition_composite();
const std::string& scene_mix();

}  // namespace zelvane::compositor::shaders
