#pragma once
#include <string>

#include "zelvane/render_passes/uniform_block.h"

namespace zelvane::compositor::shaders {

using render_passes::BlockMember;
using render_passes::MemberType;
using render_passes::UniformBlock;

// The uniform blocks of the compositor's passes, each declared once: the
// shaders take their GLSL declaration from here and the packers their offsets.
inline constexpr BlockMember kLayerMembers[] = {
    {"resolution", MemberType::Vec2}, {"center", MemberType::Vec2},
    {"size", MemberType::Vec2},       {"rotation_radians", MemberType::Float},
    {"opacity", MemberType::Float},   {"flip_x", MemberType::Float},
    {"flip_y", MemberType::Float},    {"use_homography", MemberType::Float},
    {"h_inv0", MemberType::Vec4},     {"h_inv1", MemberType::Vec4},
    {"h_inv2", MemberType::Vec4}};
inline constexpr UniformBlock kLayerBlock{kLayerMembers};
static_assert(kLayerBlock.size() == 96 && kLayerBlock.offset_of("use_homography") == 40 &&
              kLayerBlock.offset_of("h_inv0") == 48);

// The plane pass: the layer block, then the row of the colour matrix that
// gives the plane's value from RGB (value = dot(rgb, xyz) + w) and what the
// source is (0: RGBA, its alpha times opacity; 1: a plane of the same kind,
// opacity alone; 2: RGBA taken as opaque).
inline constexpr BlockMember kPlaneMembers[] = {
    {"resolution", MemberType::Vec2},  {"center", MemberType::Vec2},
    {"size", MemberType::Vec2},        {"rotation_radians", MemberType::Float},
    {"opacity", MemberType::Float},    {"flip_x", MemberType::Float},
    {"flip_y", MemberType::Float},     {"use_homography", MemberType::Float},
    {"h_inv0", MemberType::Vec4},      {"h_inv1", MemberType::Vec4},
    {"h_inv2", MemberType::Vec4},      {"coefficients", MemberType::Vec4},
    {"source_kind", MemberType::Float}};
inline constexpr UniformBlock kPlaneBlock{kPlaneMembers};
static_assert(kPlaneBlock.offset_of("coefficients") == kLayerBlock.size() && kPlaneBlock.size() == 128);

inline constexpr BlockMember kBlendMembers[] = {{"blend_mode", MemberType::Uint}};
inline constexpr UniformBlock kBlendBlock{kBlendMembers};
inline constexpr BlockMember kMaskMembers[] = {{"mode", MemberType::Uint}};
inline constexpr UniformBlock kMaskBlock{kMaskMembers};
inline constexpr BlockMember kDifferenceKeyMembers[] = {{"threshold", MemberType::Float},
                                                        {"smoothness", MemberType::Float}};
inline constexpr UniformBlock kDifferenceKeyBlock{kDifferenceKeyMembers};
inline constexpr BlockMember kSceneMixMembers[] = {{"opacity", MemberType::Float}, {"mask_mode", MemberType::Uint}};
inline constexpr UniformBlock kSceneMixBlock{kSceneMixMembers};

// Complete GLSL ES 3.00 fragment stages of the compositor's passes.
const std::string& layer();
// The layer pass times a frame-sized mask's alpha (or 1 - alpha, inverted).
const std::string& masked_layer(bool inverted);
// The vertex stages of the layer and plane passes (placed_source's coordinate).
const std::string& layer_vertex();
const std::string& plane_vertex();
const std::string& blend();
const std::string& mask();
const std::string& difference_key();
const std::string& transition_composite();
const std::string& scene_mix();
const std::string& plane();

}  // namespace zelvane::compositor::shaders
