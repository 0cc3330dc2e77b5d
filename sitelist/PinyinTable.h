#pragma once

#include <QtGlobal>

// The Mandarin readings of each Chinese character, without tone marks, as
// generated at build time from Unihan's kMandarin, kHanyuPinyin and kXHC1983
// fields (sitelist/tools/make_pinyin_table.cpp). An entry is
// (code point << kSyllableBits) | index into kSyllables, one per reading,
// sorted by code point and then reading.
namespace PinyinTable {

constexpr int kSyllableBits = 9;

extern const char* const kSyllables[];
extern const int kSyllableCount;
extern const quint32 kEntries[];
extern const int kEntryCount;

} // namespace PinyinTable
