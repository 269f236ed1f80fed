// libFuzzer target: see fuzz_readers.h for what the entry point drives.
#include "fuzz_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
	fuzzreaders::FuzzTimeline(pData, Size);
	return 0;
}
