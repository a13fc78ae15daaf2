#pragma once
// Codecs of the project document's records for the reading engine
// (record_reading.h). Each is compiled once in this library; other records
// described elsewhere (editor command payloads, export settings) use these
// types as members like any built-in member type:
//
//   field<&UpdateSettingsPayload::background>("background", Presence::Optional)
//
// Direct reading of tagged records (Track, Background) takes text tags only;
// inside a buffered context, a tag may also be a variant index.

#include "zelvane/project_model/record_reading.h"
#include "zelvane/project_model/records.h"

namespace zelvane::project_model {

ZELVANE_DECLARE_RECORD_CODEC(FrameRate)
ZELVANE_DECLARE_RECORD_CODEC(CanvasSize)
ZELVANE_DECLARE_RECORD_CODEC(Background)
ZELVANE_DECLARE_RECORD_CODEC(ProjectSettings)
ZELVANE_DECLARE_RECORD_CODEC(ProjectMetadata)
ZELVANE_DECLARE_RECORD_CODEC(TimelineViewState)
ZELVANE_DECLARE_RECORD_CODEC(MulticamProjectState)
ZELVANE_DECLARE_RECORD_CODEC(ClipIntelligenceProjectState)
ZELVANE_DECLARE_RECORD_CODEC(Bookmark)
ZELVANE_DECLARE_RECORD_CODEC(Track)
ZELVANE_DECLARE_RECORD_CODEC(SceneTracks)
ZELVANE_DECLARE_RECORD_CODEC(Scene)
ZELVANE_DECLARE_RECORD_CODEC(Project)
ZELVANE_DECLARE_RECORD_CODEC(EffectTiming)
ZELVANE_DECLARE_RECORD_CODEC(EffectInstance)
ZELVANE_DECLARE_RECORD_CODEC(TransitionInstance)
// The ease of a speed-ramp point: exactly four numbers ("an array of length 4").
ZELVANE_DECLARE_RECORD_CODEC(SpeedRampEase)
ZELVANE_DECLARE_RECORD_CODEC(SpeedRampPoint)
ZELVANE_DECLARE_RECORD_CODEC(RetimeConfig)
ZELVANE_DECLARE_RECORD_CODEC(CurveHandle)
ZELVANE_DECLARE_RECORD_CODEC(ScalarAnimationKey)
ZELVANE_DECLARE_RECORD_CODEC(ScalarChannel)
// An object of channels only ("struct ElementAnimations").
ZELVANE_DECLARE_RECORD_CODEC(ElementAnimations)
ZELVANE_DECLARE_RECORD_CODEC(ElementMask)
ZELVANE_DECLARE_RECORD_CODEC(TrackMatteConfig)
ZELVANE_DECLARE_RECORD_CODEC(DropShadow)
ZELVANE_DECLARE_RECORD_CODEC(DifferenceKey)
ZELVANE_DECLARE_RECORD_CODEC(VisualElement)
ZELVANE_DECLARE_RECORD_CODEC(AudioElement)
ZELVANE_DECLARE_RECORD_CODEC(TextElement)
ZELVANE_DECLARE_RECORD_CODEC(StickerElement)
ZELVANE_DECLARE_RECORD_CODEC(GraphicElement)
ZELVANE_DECLARE_RECORD_CODEC(HtmlCssElement)
ZELVANE_DECLARE_RECORD_CODEC(EffectElement)
ZELVANE_DECLARE_RECORD_CODEC(TimelineElement)

}  // namespace zelvane::project_model
