#pragma once
// The exports of the text library "Tagforge.so", which the editor loads from
// its own program folder. Texts are UTF-8.

#include <stdint.h>

#ifdef __cplusplus
#define TEXTPACK_API extern "C" __attribute__((visibility("default")))
#else
#define TEXTPACK_API __attribute__((visibility("default")))
#endif

// Takes the already loaded module at that full path (the library itself) for
// every later ResLoadText. 1 when such a module is loaded, else 0.
TEXTPACK_API int32_t ResInit(const char* pszModulePath);

// The text of the id in the language nPrimaryLanguage + nSubLanguage * 1024
// (0: the locale's language), else its English text, else "Text <id> not
// found". The caller releases it with ResFreeText; NULL only when memory runs out.
TEXTPACK_API char* ResLoadText(int32_t nTextId, int32_t nPrimaryLanguage, int32_t nSubLanguage);

// Releases a text of ResLoadText; NULL is ignored.
TEXTPACK_API void ResFreeText(char* pszText);

typedef int32_t (*PFN_ResInit)(const char*);
typedef char* (*PFN_ResLoadText)(int32_t, int32_t, int32_t);
typedef void (*PFN_ResFreeText)(char*);
