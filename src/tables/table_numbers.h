// Numbers of a table line that no field can take, for every table reader.
#pragma once

// True when an unquoted word of the line spells a number that is none:
// "nan", "inf" or "infinity" in any case, signed or not, "nan(...)" too.
// The position readers skip words on their way to the next digit, so such
// a word would hand its field the number behind it ("FLAT nan, 5" a 5 mm
// tool).
bool has_word_for_no_number(const char* line);

// Why the numbers of the line cannot be taken: null when they can, else
// the text a refused line is told with ("number out of range" for one
// beyond a float, "not a number" for a word of the kind above, unless
// words is false or the line is a comment beginning with "#").
const char* unusable_number_problem(const char* line, bool words = true);
