// Small helpers the shell's dialogs use to put numbers into edit fields and
// read them back, with one arithmetic operator allowed in a typed number.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

// value := the leading number of text; when an operator (+ - * /) follows
// that number, it is applied once with the number after it, left operand
// first ("10*3+1" gives 30). Returns 1 when an operator was applied. A
// division by zero keeps the first number (and still returns 1).
int32_t parse_number_with_operator(const char* text, double* value);

// Inserts "," between groups of three digits, in place; returns the new
// length. Meant for unsigned digit runs of at most 15 characters.
int32_t insert_thousands_separators(std::string& text);

// The folder part of a path: the text before its last backslash (or
// slash), without it; empty when there is none.
std::string copy_directory_part(const std::string& path);

// The text of an edit (at most 25 characters) as a plain decimal number;
// anything that is not a number reads as 0.
double get_item_double(WindowHandle dialog, int item);
// The same text evaluated by parse_number_with_operator.
double get_item_double_expr(WindowHandle dialog, int item);
// Formats one number (in the "C" locale, at most 63 characters) into an
// item: the dialogs' way of showing a value. set_item_double is the same.
void set_item_text_format(WindowHandle dialog, int item, const char* format, double value);
void set_item_double(WindowHandle dialog, int item, const char* format, double value);
// Sets an item's text; English when g_language_english is 1.
void set_item_lang(WindowHandle dialog, int item, const char* en, const char* ja);
