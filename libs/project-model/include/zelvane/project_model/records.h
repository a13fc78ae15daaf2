#pragma once
// Project model: the typed records of the project document.
//
// Vocabulary. A Project holds its ProjectMetadata, ProjectSettings, an ordered
// list of Scene and optional side states. A Scene holds SceneTracks: overlay
// tracks, one main Track, audio tracks, optional graphic and effect lanes. A
// Track holds TimelineElement entries; an element is a kind word plus a body
// record (VisualElement, AudioElement, ...), and bodies carry parts (effects,
// transitions, retime, animations, masks, matte, drop shadow, difference key).
//
// Ownership: every record is a plain value that owns all it holds; there are
// no shared references. Times are Ticks (signed microseconds).
//
// Reading and writing: project_codec.h (whole project and each record family),
// record_reading.h (the engine that runs the record descriptions). All
// functions are pure and may run on any thread.

#include "zelvane/project_model/element_parts.h"
#include "zelvane/project_model/enums.h"
#include "zelvane/project_model/project.h"
#include "zelvane/project_model/scene.h"
#include "zelvane/project_model/settings.h"
#include "zelvane/project_model/timeline_element.h"
#include "zelvane/project_model/track.h"
