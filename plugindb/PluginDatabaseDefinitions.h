#pragma once

// Named constants of the instrument plug-in database.

#include <QLatin1String>

namespace PluginDatabaseDefinitions {

// Track types: instruments that are no plug-in.
inline const QLatin1String AudioTrack("Audio Track");
inline const QLatin1String MidiTrack("MIDI Track");
inline const QLatin1String Generic("Generic");

// Fixed parameter ids (9-character id form) and their paths.
inline const QLatin1String TrackVolumeId("100000401");
inline const QLatin1String TrackVolumeName("Volume");
inline const QLatin1String TrackPanId("100001069");
inline const QLatin1String TrackPanName("Pan Left-Right");
inline const QLatin1String NoAssignId("204143dff");
inline const QLatin1String NoAssignName("No Assign");
inline const QLatin1String QuickControlFirstId("100000001");
inline const QLatin1String QuickControlName("QuickCtrl");
inline constexpr int QuickControlCount = 8;

// Files of the per-user data folder and the program folder.
inline const QLatin1String DatabaseFileName("ZPXiDatabase.xml");
inline const QLatin1String DatabaseDocType("ZPXiDatabase");
inline const QLatin1String PresetFileName("ZPXiPreset.xml");
inline const QLatin1String PresetDocType("ZPXiPreset");
inline const QLatin1String NotSynthListFileName("NotSynthList.txt");
inline const QLatin1String StructureSuffix(".zpxxml");

// The finder program and its output files.
inline const QLatin1String FinderProgramName("zif_tk37_tk52_x64.exe");
inline const QLatin1String FinderTextOutputName("ZPXiInfoFinder.txt");
inline const QLatin1String FinderStructureOutputName("ZPXiInfoFinder.zpxxml");
inline constexpr int FinderTimeoutMs = 60000;
// The most one finder run may write into each output file.
inline constexpr qint64 MaxFinderTextOutputBytes = 32 * 1024 * 1024;
inline constexpr qint64 MaxFinderStructureOutputBytes = 16 * 1024 * 1024;
// The most a side file beside a plug-in may hold: what a structure output
// may hold, since it is the same kind of document. A larger one is skipped.
inline constexpr qint64 MaxSideFileBytes = MaxFinderStructureOutputBytes;

// Host installations.
inline const QLatin1String AppPathsKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
inline const QLatin1String AppPathsValue("Path");
inline constexpr int AppPathsBufferSize = 260;
inline const QLatin1String PreferencesVendorFolder("Brannik");
inline const QLatin1String PreferencesFolderSuffix("_64");
inline const QLatin1String SearchPathsPrefix("Zpx2xPlugin SearchPaths");
inline const QLatin1String SearchPathsPrefixOld("Zpx2xPlugins");
inline const QLatin1String Zpx2InstallFolder("ZPXPlugIns");
inline const QLatin1String Zpx3InstallFolder("zpx3");
inline const QLatin1String CommonZpx3Folder("\\zpx3");
inline const QLatin1String CommonProgramFilesVariable("COMMONPROGRAMFILES");
inline const QLatin1String ApplicationDataFallback("/Application Data");

// Plug-in file extensions.
inline const QLatin1String Zpx2Extension("dll");
inline const QLatin1String Zpx3Extension("zpx3");

// Parameter-structure documents.
inline const QLatin1String StructureRoot("ZPXParametersStructure");
inline constexpr int StructureIdOffset = 4201;
inline const QLatin1String StructureKeptFirstId("00098a6ea");

// Bounds on outside input (structure documents, database, preset list, host
// files): refused beyond these.
inline constexpr int MaxXmlDepth = 128;
// The most groups the database keeps a parameter in: with "dawlist", "daw"
// and "zpxi" above the groups and the parameter inside the deepest, the file
// stays within the nesting it is read back with. A deeper parameter keeps
// its outer groups, from whatever source it comes.
inline constexpr int MaxParameterGroups = MaxXmlDepth - 4;
// Nodes of one document that is read whole (a structure document, a side
// file, a host search-path file): elements, attributes, texts, comments and
// the like. Real documents have a few thousand; the bound keeps the work
// and memory of reading one small, whatever its size.
inline constexpr int MaxXmlNodes = 100000;
// Attributes of one element, in every document: the database writes five on
// an instrument's entry, the hosts' search-path files two or three.
inline constexpr int MaxXmlAttributes = 32;
inline constexpr int MaxExpressionLength = 1024;
inline constexpr int MaxStructureElementVisits = 100000;
// Work of one structure document: element visits, values parts and id
// expressions evaluated (each template expansion anew) and parameters
// produced, each counted with the characters or path entries it handles.
inline constexpr qint64 MaxStructureWork = 2000000;
// Plug-in folders taken from one host search-path file.
inline constexpr int MaxSearchPathFolders = 512;

} // namespace PluginDatabaseDefinitions
