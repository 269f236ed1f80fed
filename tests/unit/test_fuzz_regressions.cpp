// Replays every input the fuzzers ever crashed a reader with (kept in
// tests/fuzz/regressions/<reader>/) and every seed file (tests/fuzz/corpus/
// <reader>/) through the same entry points the fuzz targets use, so the
// normal and the sanitizer builds of the suite catch a reader that falls back
// into an old fault.
#include "fuzz/fuzz_readers.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace
{

const std::string g_FuzzDir = std::string(TEST_SOURCE_DIR) + "/tests/fuzz";

// Names of the entries of a directory (files and subdirectories), sorted;
// empty when it does not exist.
std::vector<std::string> Entries(const std::string& Dir, bool WantDirs)
{
	std::vector<std::string> lNames;
	DIR* pDir = opendir(Dir.c_str());
	if(!pDir)
		return lNames;
	while(dirent* pEntry = readdir(pDir))
	{
		std::string Name = pEntry->d_name;
		if(Name.empty() || Name[0] == '.')
			continue;
		struct stat Info;
		if(stat((Dir + "/" + Name).c_str(), &Info) != 0)
			continue;
		if(S_ISDIR(Info.st_mode) == WantDirs)
			lNames.push_back(Name);
	}
	closedir(pDir);
	std::sort(lNames.begin(), lNames.end());
	return lNames;
}

std::vector<uint8_t> ReadBytes(const std::string& Path)
{
	std::string Data = ReadWholeFile(Path);
	return std::vector<uint8_t>(Data.begin(), Data.end());
}

// Runs every file of one directory through the reader; returns the count.
int ReplayDirectory(const fuzzreaders::SReader& Reader, const std::string& Dir)
{
	int Count = 0;
	for(const std::string& Name : Entries(Dir, false))
	{
		SCOPED_TRACE(Dir + "/" + Name);
		std::vector<uint8_t> Data = ReadBytes(Dir + "/" + Name);
		// An empty vector's data() may be null; readers are handed a valid
		// pointer as libFuzzer does.
		Data.reserve(1);
		Reader.m_pfnRun(Data.data(), Data.size());
		Count++;
	}
	return Count;
}

class FuzzRegressions : public ::testing::TestWithParam<fuzzreaders::SReader>
{
};

TEST_P(FuzzRegressions, SeedsAndKeptCrashesReadWithoutFault)
{
	const fuzzreaders::SReader& Reader = GetParam();
	int Seeds = ReplayDirectory(Reader, g_FuzzDir + "/corpus/" + Reader.m_pName);
	ReplayDirectory(Reader, g_FuzzDir + "/regressions/" + Reader.m_pName);
	// The shipped timeline files are seeds where they lie (run.sh does the same).
	if(std::string(Reader.m_pName) == "timeline")
		for(const std::string& Production : Entries(std::string(TEST_SOURCE_DIR) + "/content", true))
		{
			const std::string Path = std::string(TEST_SOURCE_DIR) + "/content/" + Production + "/timeline.txt";
			std::vector<uint8_t> Data = ReadBytes(Path);
			if(Data.empty())
				continue;
			SCOPED_TRACE(Path);
			Reader.m_pfnRun(Data.data(), Data.size());
		}
	// A target without seeds would fuzz from nothing; the corpus is part of it.
	EXPECT_GT(Seeds, 0) << "no seed files for " << Reader.m_pName;
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzRegressions, ::testing::ValuesIn(fuzzreaders::Readers()),
	[](const ::testing::TestParamInfo<fuzzreaders::SReader>& Info) { return std::string(Info.param.m_pName); });

// Every directory of kept inputs and seeds belongs to a reader and every
// fuzz target has its entry point in the table, so nothing is silently left
// out of the replay.
TEST(FuzzRegressionLayout, EveryDirectoryAndTargetHasAReader)
{
	std::set<std::string> Known;
	for(const fuzzreaders::SReader& Reader : fuzzreaders::Readers())
		Known.insert(Reader.m_pName);

	for(const char* pKind : {"corpus", "regressions"})
		for(const std::string& Name : Entries(g_FuzzDir + "/" + pKind, true))
			EXPECT_TRUE(Known.count(Name)) << pKind << "/" << Name << " has no reader in fuzz_readers.h";

	for(const std::string& File : Entries(g_FuzzDir, false))
	{
		if(File.rfind("fuzz_", 0) != 0 || File.size() < 9 || File.substr(File.size() - 4) != ".cpp")
			continue;
		std::string Name = File.substr(5, File.size() - 9);
		EXPECT_TRUE(Known.count(Name)) << File << " has no entry in the reader table";
	}
}

} // namespace
