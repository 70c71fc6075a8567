#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel::tools {

/// The lobby pages' pictures of the resolution pack: crests, entry flags, navigation
/// buttons, the entry grid and the select button.
std::map<std::string, std::vector<std::uint8_t>> SampleFrontEndImages();

/// The lobby pages' frames ("switchteam_skeleton", "entry_skeleton", "squads_skeleton").
std::map<std::string, std::vector<std::uint8_t>> SampleFrontEndStripMaps();

/// The briefing documents of the "docs" folder, by path relative to it.
std::map<std::string, std::string> SampleBriefingDocuments();

}  // namespace quorvel::tools
