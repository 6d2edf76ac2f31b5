// Multi-volume archives: the names of the following volumes and the move from
// one volume to the next.
//
// Two numbering styles: the new one counts a run of digits inside the name
// ("setup.part1.vaz", "setup.part2.vaz", ...), growing it by a digit when
// needed; the old one counts in the extension ("setup.vaz", "setup.v00", ...,
// "setup.v99", "setup.w00", ...).
#pragma once

#include "platform/base.h"

class ArchiveReader;
class PackedStream;

// Turns a volume's name into the next volume's name in place (a buffer of
// kNameSize characters). A missing extension becomes "vaz", and so do an
// empty one and "exe" or "sfx".
void MakeNextVolumeName(char* name, bool oldStyle);
// The last digit of the volume number in a new-style name: the digit run
// nearest the end, unless another digit precedes it after the first '.' of
// the name part ("setup.part2of5.vaz" gives the '2').
char* FindVolumeNumber(char* name);
// Closes the current volume and opens and checks the next one (asking the
// user when it is missing), then reads the continuation of the split entry or
// the new volume's first block. With a stream, its per-part counters are set
// for the continuation. False when no next volume could be opened: the
// previous volume is then open again at its old position.
bool SwitchToNextVolume(ArchiveReader& archive, PackedStream* stream, char command);
