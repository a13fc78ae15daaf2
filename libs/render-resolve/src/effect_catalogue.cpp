#include "zelvane/render_resolve/effect_catalogue.h"

#include <algorithm>
#include <array>

namespace zelvane::render_resolve {

namespace {

// The grading and filter ids, in the order of the effect shader table.
constexpr std::array<std::string_view, 33> kGradingIds = {
    "gaussian-blur", "brightness", "contrast", "saturation", "grayscale", "sepia", "invert",
    "hue-rotate", "vignette", "pixelate", "sharpen", "noise", "chromatic-aberration", "glow",
    "edge-detect", "emboss", "posterize", "glitch", "kaleidoscope", "mirror", "scanlines",
    "color-temperature", "duotone", "exposure", "highlights-shadows", "vibrance", "clarity",
    "levels", "dehaze", "curves-rgb", "lift-gamma-gain", "hsl-secondary", "hue-curves",
};

// The look ids, alphabetical.
constexpr std::array<std::string_view, 233> kLookIds = {
    "3d-zoom", "anime-style", "astral-ii", "auto-fill", "auto-velocity", "background-blur",
    "bad-tv", "beauty-glow", "blue-particles", "blur-2", "blur-text", "body-blur", "body-mask",
    "body-outline", "body-soft-glow", "body-stroke", "bokeh", "boom", "bounce-glyphs", "butterfly",
    "camera-flash", "camera-shake", "camera-shake-fx", "cat-filter", "cheek-blush", "chrome-blur-2",
    "cinematic-grade", "clone", "closing-blur", "closing-dark", "closing-fade-dark",
    "closing-vignette", "clouds", "club-disco-laser", "club-lights", "color-correction",
    "color-flicker", "color-match", "color-split", "color-wheel", "colorless", "comic-style",
    "confetti", "cool-filter", "crt", "cyberpunk", "dark-bw", "disco", "double-exposure",
    "dream-blur", "dust", "dynamic-shadows", "dynamic-zoom", "edge-blur", "elastic-bounce",
    "electric-ripple", "energy", "energy-burst", "explosion", "expression", "eye-enlarge",
    "face-slim", "face-swap", "fade-in-text", "fade-out-text", "film-grain", "film-look",
    "film-noise", "filter-hits", "filter-life", "fire", "fire-particles", "flashback", "flicker",
    "flip-text", "fluid-shock", "fog", "fog-particles", "food-filter", "food-warm", "funny-face",
    "galaxy-blur", "gesture-particles", "glitch-text", "glitter", "glitter-rain", "glow-2",
    "glow-filters", "glow-pulse", "glowing-lines", "glowing-particles", "god-rays", "hallucination",
    "hazy", "heatwave", "highlight-sweep", "hologram", "jawline", "jitter", "karaoke-fill",
    "landscape-filter", "landscape-vivid", "laser", "leakage", "leakage-fog", "led", "lens-flare",
    "light-leak", "lightning", "lip-color", "liquid-flip", "luminance", "lut-3d",
    "mask-reveal-text", "matrix-rain", "mirror-glitch", "mist", "mood", "mosaic", "motion-blur",
    "motion-trails", "muscle", "muscle-enhancement", "negative", "negative-graffiti-iii", "neon",
    "neon-flash", "neon-glow", "neon-text", "night-filters", "night-scene", "nightclub",
    "nose-slim", "oil-paint", "old-footage", "opening-boom", "opening-flash", "opening-glitch",
    "opening-glow", "opening-shake", "opening-strobe", "opening-zoom", "outline-glow",
    "outline-reveal", "overlay-bokeh-soft", "overlay-dust-heavy", "overlay-film-dust",
    "overlay-fire-embers", "overlay-light-rays", "overlay-line-grain", "overlay-neon-glow",
    "overlay-paper-texture", "overlay-smoke-wisp", "overlay-spark-burst", "particle-blur",
    "particle-blur-2", "particle-effects", "party", "photo-glow", "photo-vignette", "pixel-scan",
    "pop-in", "portrait-filter", "portrait-glow", "portrait-soft", "psychedelic", "pulse-line",
    "quality-filters", "radial-blur-2", "rain", "rain-heavy", "rainbow-text", "reindeer",
    "retro-film", "retro-filters", "retro-vhs-heavy", "rgb-split", "ripple", "role", "rotate-in",
    "scale-up", "scanlines-vhs", "sci-fi-scan", "selfie-effects", "shake-text", "sketch",
    "skin-smooth", "slide-down-text", "slide-up-text", "slit-lighting", "slit-lightning", "smoke",
    "smoke-particles", "smooth-slow-mo", "snow", "snow-blizzard", "snow-particles", "sparkle",
    "sparkle-burst", "split-chars", "split-clone-mirror", "split-screen", "spot-blur", "spotlight",
    "stagger-fade", "star", "superpowers", "teeth-whiten", "text-glow", "text-neon", "thunder",
    "thunderbolt", "thunderbolt-2", "thunderbolt-intense", "trippy", "tv-noise", "type-on-cursor",
    "typewriter", "vantor-blur-soft", "vantor-camera-shake", "vantor-dark", "vantor-dreamy-glow",
    "vantor-flash", "vantor-strobe", "vertical-blur", "vhs", "warm-filter", "warp", "water-ripple",
    "watercolor", "wave", "wave-text", "zoom-blur",
};

// Every id, grading first, then looks: the order of the effect shader table.
constexpr auto kAllIds = [] {
  std::array<std::string_view, kGradingIds.size() + kLookIds.size()> all{};
  std::size_t i = 0;
  for (auto id : kGradingIds) all[i++] = id;
  for (auto id : kLookIds) all[i++] = id;
  return all;
}();

// All ids in byte order, for lookup.
constexpr auto kSortedIds = [] {
  auto all = kAllIds;
  std::sort(all.begin(), all.end());
  return all;
}();

// Grading ids that only the full resolution knows (not the catalogue proper).
constexpr std::array<std::string_view, 4> kResolveOnly = {"curves-rgb", "hsl-secondary", "hue-curves",
                                                          "lift-gamma-gain"};

std::optional<std::string_view> find_sorted(std::string_view text) noexcept {
  auto it = std::lower_bound(kSortedIds.begin(), kSortedIds.end(), text);
  if (it != kSortedIds.end() && *it == text) return *it;
  return std::nullopt;
}

bool resolve_only(std::string_view id) noexcept {
  return std::find(kResolveOnly.begin(), kResolveOnly.end(), id) != kResolveOnly.end();
}

// The id named exactly, or with every "-" written as "_" (never a mix).
std::optional<std::string_view> match_id(std::string_view text) noexcept {
  if (text.size() < 3 || text.size() > 21) return std::nullopt;
  if (auto hit = find_sorted(text)) return hit;
  if (text.find('_') == std::string_view::npos || text.find('-') != std::string_view::npos) {
    return std::nullopt;
  }
  char buf[21];
  for (std::size_t i = 0; i < text.size(); ++i) buf[i] = text[i] == '_' ? '-' : text[i];
  return find_sorted(std::string_view(buf, text.size()));
}

}  // namespace

std::span<const std::string_view> effect_ids() noexcept { return kAllIds; }

std::span<const std::string_view> grading_effect_ids() noexcept { return kGradingIds; }

std::optional<std::string_view> canonical_effect_name(std::string_view type) noexcept {
  auto id = match_id(type);
  if (!id || resolve_only(*id)) return std::nullopt;
  return id;
}

std::optional<std::string_view> resolve_effect_id(std::string_view type) noexcept {
  if (type == "blur") return kGradingIds[0];
  if (type == "color-wheels" || type == "color_wheels") return std::string_view("lift-gamma-gain");
  if (type == "secondary_color") return std::string_view("hsl-secondary");
  return match_id(type);
}

}  // namespace zelvane::render_resolve
