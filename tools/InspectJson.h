// Title, song and mix objects as JSON whose keys are the objects' own field names.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

class CGraphic;
class CSong;
class CTitle;
class CTrack;

namespace tool {

using Json = nlohmann::ordered_json;

Json PictureJson(const CGraphic* picture);
// The stored fields, the division and the events of the track's memFile.
Json TrackJson(CTrack& track);
Json TitleJson(const CTitle& title);
// Everything a song file stores, as loaded (read up to where loading stopped).
Json SongJson(CSong& song);

// Pretty-printed, with every array or object that fits on one line kept on one line, so
// that events and rectangles read one to a line.
void PrintJson(std::ostream& out, const Json& value);

}  // namespace tool
