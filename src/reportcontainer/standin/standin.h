/* Stand-in print engine for tests: crpe32 and crwrap32 record every call here and answer as
   the test scenario says. The scenario state is process-wide; the calls may come from several
   threads at once. */
#pragma once

#if defined(_WIN32)
#if defined(KES_STANDIN_BUILD)
#define KES_STANDIN_API __declspec(dllexport)
#else
#define KES_STANDIN_API __declspec(dllimport)
#endif
#else
#define KES_STANDIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Control, for the test scenario. */

/* Forgets the recorded calls and edits; every entry point answers 1 again, PEOpenPrintJob 7,
   PEGetErrorCode, PEGetErrorText and PEGetHandleString 0; no error text. */
KES_STANDIN_API void standin_reset(void);
/* What the entry point answers from now on. */
KES_STANDIN_API void standin_set_answer(const char* entryPoint, short value);
/* The text handle and length PEGetErrorText reports, and the text PEGetHandleString copies
   (with its terminator while it fits in the length it is given). length < -1 is reported as
   given; -1 reports the text's length plus its terminator. */
KES_STANDIN_API void standin_set_error_text(int handle, short length, const char* text);
/* Makes the entry point rewrite its text argument number `argument` (0-based position in the
   argument list): a text is overwritten in place (never past its terminator), a text by
   reference is pointed at a copy of `text`. */
KES_STANDIN_API void standin_set_edit(const char* entryPoint, int argument, const char* text);
/* The recorded calls, one line each ending in '\n', written NUL-terminated into buffer when
   capacity allows. Returns the length of the whole text. */
KES_STANDIN_API int standin_calls(char* buffer, int capacity);

/* Used by the stand-in entry points. */
KES_STANDIN_API short standin_answer(const char* entryPoint);
KES_STANDIN_API void standin_record(const char* line);
/* The edit for an argument, or a null pointer. Valid until the next control call. */
KES_STANDIN_API const char* standin_edit(const char* entryPoint, int argument);
KES_STANDIN_API void standin_error_text(int* handle, short* length, const char** text);

#ifdef __cplusplus
}
#endif
