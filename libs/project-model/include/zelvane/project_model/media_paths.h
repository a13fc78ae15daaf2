#pragma once
// Where the media of a project stand on this machine: media id (a
// "mediaAssets" entry's id, or a clip's media id) to the path of its file.
// The application builds it from the project's media store; the frame and
// audio renderers and the export look a media id up in it before the
// document's own "mediaAssets". Ordered, so that a record holding it is
// written the same way every time.

#include <map>
#include <string>

namespace zelvane::project_model {

using MediaPathMap = std::map<std::string, std::string>;

}  // namespace zelvane::project_model
