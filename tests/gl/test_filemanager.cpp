// The file manager: one shared object per name and kind, registration and
// removal, and the hot-reload check. A small file kind defined here counts
// its loads; the GL file kinds are exercised in tests/gl/test_texture.cpp.
#include <strativ/files.h>

#include <gtest/gtest.h>

#include <support/scratch_dir.h>
#include "support/gl_context.h"
#include "support/log_lines.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// Loads the file's text; a text starting with "fail" (or a missing file)
// makes the load fail.
class CTextFile : public CFileSupport
{
public:
	// Counts destructor runs of every CTextFile, subclasses included; tests that count deletions
	// reset it to 0 first.
	static int ms_Destroyed;
	// Incremented at the start of every Load call, whether the load succeeds or fails, so it
	// counts exactly how often the manager loaded the file.
	int m_Loads;
	std::string m_Text;

	// Raised only on a failed load for which ShouldLogFailure() returned true, so tests can count
	// failures reported per change on disk.
	int m_FailuresReported = 0; // failures it would log

	// The kind passed to the base is what m_Type reports; m_Loads starts at 0 so creation through
	// the manager leaves it at 1.
	CTextFile() : CFileSupport(FILETYPE_SCRIPT), m_Loads(0) {}
	~CTextFile() override { ms_Destroyed++; }

	bool Load() override
	{
		m_Loads++;
		// A missing or unreadable file fails without reading, so m_Text keeps whatever the last
		// successful read gave.
		bool Ok = access(m_FileName.GetData(), R_OK) == 0;
		if(Ok)
		{
			m_Text = ReadWholeFile(m_FileName.GetData());
			// Compares at most the first four characters: "fail at start" fails, while a shorter
			// text such as "one" compares unequal and loads.
			Ok = m_Text.compare(0, 4, "fail") != 0;
		}
		if(!Ok && ShouldLogFailure())
			m_FailuresReported++;
		return Ok;
	}
};

int CTextFile::ms_Destroyed = 0;

// On its second load asks its manager for another file.
class CSpawningFile : public CTextFile
{
public:
	// Stays null until this object's second load, which is its first reload after the one at
	// creation.
	CTextFile* m_pSpawned = nullptr;

	bool Load() override
	{
		// The base load runs first so m_Loads already counts this call when it is tested below.
		bool Result = CTextFile::Load();
		// The spawned file is registered from inside Load, that is during a Refresh pass when the
		// reload is triggered by one.
		if(m_Loads == 2)
			m_pSpawned = m_pFileManager->CreateFileOfKind<CTextFile>(m_FileName + CString(".spawned"), FILETYPE_MAYAANIM);
		return Result;
	}
};

class FileManager : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"filemanager"};
	// Declared after m_Scratch, so it is destroyed first, deleting its files before the scratch
	// directory goes.
	CFileManager m_Manager;

	void SetUp() override
	{
		testlog::Start();
		// A fatal failure here stops the test before any file is written.
		ASSERT_TRUE(m_Scratch.Ok());
	}

	std::string Path(const std::string& Name) const { return m_Scratch.Path(Name); }

	// Writes the file and sets its modification time exactly.
	static void Save(const std::string& Path, const std::string& Text, time_t Seconds, long Nanoseconds)
	{
		{
			// The inner block closes the stream so the text reaches the disk before the times are
			// set; a later flush would overwrite the modification time.
			std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
			Out << Text;
		}
		// Element 0 is the access time and element 1 the modification time; both get the same
		// exact seconds and nanoseconds so tests can compare sub-second stamps.
		struct timespec aTimes[2];
		aTimes[0].tv_sec = Seconds;
		aTimes[0].tv_nsec = Nanoseconds;
		aTimes[1] = aTimes[0];
		ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), aTimes, 0), 0);
	}

	CTextFile* Text(const std::string& Name)
	{
		return m_Manager.CreateFileOfKind<CTextFile>(CString(Name.c_str()), FILETYPE_SCRIPT);
	}

	// Makes the next Refresh check the file now instead of waiting 0.25 s.
	static void MakeDue(CFileSupport* pFile)
	{
		// Half a second back in timer ticks (time_freq ticks per second) is past the
		// quarter-second interval, so the next Refresh treats the file as due.
		pFile->m_LastChecked = time_get() - time_freq() / 2;
	}
};

const time_t gs_BaseTime = 1700000000;

// Two spellings of one path that differ only in ASCII letter case must give the same object, with
// a single load and a single registry entry.
TEST_F(FileManager, ANameInAnotherLetterCaseIsTheSameFileLoadedOnce)
{
	Save(Path("Shared.TXT"), "hello", gs_BaseTime, 0);
	CTextFile* pFirst = Text(Path("Shared.TXT"));
	std::string Other = Path("Shared.TXT");
	// The path ends in "Shared.TXT", ten characters, which are swapped for "sHARED.txt": the same
	// name in other letter case.
	Other.replace(Other.size() - 10, 10, "sHARED.txt");
	CTextFile* pSecond = Text(Other);
	EXPECT_EQ(pFirst, pSecond);
	EXPECT_EQ(pFirst->m_Loads, 1);
	EXPECT_EQ(m_Manager.m_lpFiles.size(), 1);
	EXPECT_EQ(pFirst->m_FileName, CString(Path("Shared.TXT").c_str())) << "the first requester's spelling stays";

	// Only ASCII letters fold.
	EXPECT_NE(Text(Path("\xc3\x84.txt")), Text(Path("\xc3\xa4.txt")));
}

TEST_F(FileManager, EachKindOfOneNameIsASeparateObject)
{
	REQUIRE_GL_CONTEXT();
	CString Name(Path("same_name").c_str());
	CFile_ShaderProgram* pShader = m_Manager.CreateShaderFile(Name);
	CFile_Texture* pTexture = m_Manager.CreateTextureFile(Name);
	CFile_CubeTexture* pCube = m_Manager.CreateCubeTextureFile(Name);
	EXPECT_NE((void*)pShader, (void*)pTexture);
	EXPECT_NE((void*)pTexture, (void*)pCube);
	EXPECT_EQ(m_Manager.m_lpFiles.size(), 3);
	EXPECT_EQ(pShader->m_Type, FILETYPE_SHADER);
	EXPECT_EQ(pTexture->m_Type, FILETYPE_TEXTURE);
	EXPECT_EQ(pCube->m_Type, FILETYPE_CUBETEXTURE);
	EXPECT_EQ(m_Manager.HasFile(Name, FILETYPE_SHADER), pShader);
	EXPECT_EQ(m_Manager.HasFile(Name, FILETYPE_TEXTURE), pTexture);
	EXPECT_EQ(m_Manager.HasFile(Name, FILETYPE_CUBETEXTURE), pCube);
	EXPECT_EQ(m_Manager.HasFile(Name, FILETYPE_MODEL), nullptr);
	// Asking again for an existing name and kind returns the registered object instead of making a
	// new one.
	EXPECT_EQ(m_Manager.CreateTextureFile(Name), pTexture);
	EXPECT_EQ(pShader->m_pFileManager, &m_Manager);
	EXPECT_EQ(pShader->GetShader()->m_hProgram, -1) << "a missing shader file leaves the program unset";
}

TEST_F(FileManager, CreatingRecordsTheTimeStampWhateverTheLoadGave)
{
	Save(Path("good.txt"), "good", gs_BaseTime, 250);
	Save(Path("bad.txt"), "fail", gs_BaseTime + 5, 0);
	CTextFile* pGood = Text(Path("good.txt"));
	CTextFile* pBad = Text(Path("bad.txt"));
	CTextFile* pMissing = Text(Path("missing.txt"));

	// Seconds and nanoseconds are kept apart: 250 ns survives alongside the whole seconds, and the
	// size 4 is the length of "good".
	EXPECT_EQ(pGood->m_LastFileWrite, gs_BaseTime);
	EXPECT_EQ(pGood->m_LastFileWriteNsec, 250);
	EXPECT_EQ(pGood->m_LastFileSize, 4);
	EXPECT_TRUE(pGood->Loaded());
	EXPECT_EQ(pBad->m_LastFileWrite, gs_BaseTime + 5);
	EXPECT_TRUE(pBad->Loaded()) << "Loaded() only says a time was recorded";
	// A missing file records no time, leaving 0, which is what Loaded() reports as false.
	EXPECT_EQ(pMissing->m_LastFileWrite, 0);
	EXPECT_FALSE(pMissing->Loaded());
	EXPECT_EQ(pMissing->m_Loads, 1);
	for(CTextFile* pFile : {pGood, pBad, pMissing})
	{
		// Creation through the manager sets 0, unlike -1 for an unregistered file, so the first
		// Refresh checks it at once.
		EXPECT_EQ(pFile->m_LastChecked, 0);
		EXPECT_EQ(pFile->m_pFileManager, &m_Manager);
		EXPECT_TRUE(pFile->m_bCheckFile);
		EXPECT_EQ(pFile->m_Dir.Len(), 0);
	}
}

TEST_F(FileManager, ATouchedFileReloadsAtTheNextCheckAfterAQuarterSecond)
{
	Save(Path("live.txt"), "one", gs_BaseTime, 0);
	CTextFile* pFile = Text(Path("live.txt"));
	// m_LastChecked is 0 after creation, so this first Refresh checks immediately and records a
	// positive time.
	m_Manager.Refresh(); // first check: nothing changed
	EXPECT_EQ(pFile->m_Loads, 1);
	EXPECT_GT(pFile->m_LastChecked, 0);

	Save(Path("live.txt"), "two", gs_BaseTime + 1, 0);
	m_Manager.Refresh(); // checked a moment ago: not yet
	EXPECT_EQ(pFile->m_Loads, 1);

	// 300 ms is longer than the 0.25 s interval, so this Refresh checks and sees the new time.
	usleep(300 * 1000);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 2);
	EXPECT_EQ(pFile->m_Text, "two");
	EXPECT_EQ(pFile->m_LastFileWrite, gs_BaseTime + 1);

	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 2) << "an unchanged file is not loaded again";
}

TEST_F(FileManager, SavesWithinOneSecondAreSeenByTheirSubSecondTimeOrSize)
{
	Save(Path("quick.txt"), "aaaa", gs_BaseTime, 100);
	CTextFile* pFile = Text(Path("quick.txt"));

	// Loads are cumulative: a differing nanosecond value in either direction or a differing size
	// with identical times each cause a reload, identical time and size do not.
	struct
	{
		const char* m_pCase;
		const char* m_pText;
		long m_Nanoseconds;
		int m_Loads;
	} aSteps[] = {
		{"same second, later nanoseconds", "bbbb", 500000000, 2},
		{"same time, other size (a save caught half-written)", "bbbbbbbb", 500000000, 3},
		{"nothing new", "bbbbbbbb", 500000000, 3},
		{"same second, earlier nanoseconds", "cccccccc", 7, 4},
	};
	for(const auto& Step : aSteps)
	{
		Save(Path("quick.txt"), Step.m_pText, gs_BaseTime, Step.m_Nanoseconds);
		MakeDue(pFile);
		m_Manager.Refresh();
		EXPECT_EQ(pFile->m_Loads, Step.m_Loads) << Step.m_pCase;
		EXPECT_EQ(pFile->m_Text, Step.m_pText) << Step.m_pCase;
		EXPECT_EQ(pFile->m_LastFileWrite, gs_BaseTime) << "whole seconds as before";
	}
}

TEST_F(FileManager, AFileMissingAtStartLoadsOnTheFirstRefreshAfterItAppears)
{
	CTextFile* pFile = Text(Path("later.txt"));
	EXPECT_FALSE(pFile->Loaded());
	for(int Frame = 0; Frame < 3; Frame++)
		m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 1) << "a file that stays missing is not loaded again";

	// Checked every frame while no time is recorded: no quarter-second wait.
	m_Manager.Refresh();
	Save(Path("later.txt"), "here", gs_BaseTime, 0);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 2);
	EXPECT_TRUE(pFile->Loaded());
	EXPECT_EQ(pFile->m_Text, "here");
}

TEST_F(FileManager, AFailedLoadWaitsForAChangeAndAFailedReloadIsRetried)
{
	// The failed initial load still records the file's time, so an unchanged file is not retried.
	Save(Path("broken.txt"), "fail at start", gs_BaseTime, 0);
	CTextFile* pFile = Text(Path("broken.txt"));
	for(int i = 0; i < 3; i++)
	{
		MakeDue(pFile);
		m_Manager.Refresh();
	}
	EXPECT_EQ(pFile->m_Loads, 1) << "not retried until the file changes";

	Save(Path("broken.txt"), "fail again", gs_BaseTime + 1, 0);
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 2);
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 3) << "a failed reload keeps the old time and is tried at every check";
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 3) << "but not more often than every quarter second";

	Save(Path("broken.txt"), "fixed", gs_BaseTime + 2, 0);
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 4);
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 4);
	EXPECT_EQ(pFile->m_LastFileWrite, gs_BaseTime + 2);

	// Deleted: retried at every check until it is back.
	unlink(Path("broken.txt").c_str());
	for(int i = 0; i < 2; i++)
	{
		MakeDue(pFile);
		m_Manager.Refresh();
	}
	EXPECT_EQ(pFile->m_Loads, 6);
	EXPECT_EQ(pFile->m_LastFileWrite, gs_BaseTime + 2);
}

// The retries of a failed reload say nothing new until the file changes
// again: a missing or broken file is reported once per change on disk.
TEST_F(FileManager, ARetriedFailureIsReportedOncePerChangeOnDisk)
{
	Save(Path("flaky.txt"), "good", gs_BaseTime, 0);
	CTextFile* pFile = Text(Path("flaky.txt"));
	// Every iteration makes the file due first, so each Refresh is a real check.
	auto Checks = [&](int Count) {
		for(int i = 0; i < Count; i++)
		{
			MakeDue(pFile);
			m_Manager.Refresh();
		}
	};
	const struct
	{
		const char* m_pWhat;
		const char* m_pText; // null: delete the file
		long m_Nanoseconds;
		// Cumulative counts: a broken save gives four loads over four checks but one report; "back
		// and good" loads once (17 to 18) and then stops because the time is recorded.
		int m_Loads, m_Reported;
	} aSteps[] = {
		{"broken save", "fail 1", 1, 5, 1},
		{"another broken save", "fail 22", 2, 9, 2},
		{"same size, later in the same second", "fail 33", 3, 13, 3},
		{"deleted", nullptr, 0, 17, 4},
		{"back and good", "good again", 4, 18, 4},
		{"broken once more", "fail 4", 5, 22, 5},
	};
	for(const auto& Step : aSteps)
	{
		SCOPED_TRACE(Step.m_pWhat);
		if(Step.m_pText)
			Save(Path("flaky.txt"), Step.m_pText, gs_BaseTime + 1, Step.m_Nanoseconds);
		else
			ASSERT_EQ(unlink(Path("flaky.txt").c_str()), 0);
		Checks(4);
		EXPECT_EQ(pFile->m_Loads, Step.m_Loads) << "every check of a failing file still tries it";
		EXPECT_EQ(pFile->m_FailuresReported, Step.m_Reported);
	}
	EXPECT_EQ(pFile->m_Text, "fail 4");
	// Outside a Refresh retry the predicate holds, so a direct load would report its failure.
	EXPECT_TRUE(pFile->ShouldLogFailure()) << "outside a retry a load reports its failure";
}

TEST_F(FileManager, AnUnwatchedFileIsNeverChecked)
{
	Save(Path("still.txt"), "a", gs_BaseTime, 0);
	CTextFile* pFile = Text(Path("still.txt"));
	pFile->m_bCheckFile = false;
	Save(Path("still.txt"), "b", gs_BaseTime + 1, 0);
	MakeDue(pFile);
	// With checking off, Refresh must not even stamp m_LastChecked, so it keeps this due value.
	int64 Checked = pFile->m_LastChecked;
	m_Manager.Refresh();
	EXPECT_EQ(pFile->m_Loads, 1);
	EXPECT_EQ(pFile->m_LastChecked, Checked);
}

TEST_F(FileManager, FilesRegisteredDuringAPassWaitForTheNextPass)
{
	Save(Path("parent.txt"), "v1", gs_BaseTime, 0);
	// Creation is load 1; the save below makes the Refresh reload it as load 2, which spawns the
	// second file mid-pass.
	CSpawningFile* pParent = m_Manager.CreateFileOfKind<CSpawningFile>(CString(Path("parent.txt").c_str()), FILETYPE_MAYAMODEL);
	Save(Path("parent.txt"), "v2", gs_BaseTime + 1, 0);
	MakeDue(pParent);
	m_Manager.Refresh();
	ASSERT_NE(pParent->m_pSpawned, nullptr);
	EXPECT_EQ(m_Manager.m_lpFiles.size(), 2);
	// The spawned file still has the 0 from creation, showing the pass that registered it did not
	// visit it; the next pass does.
	EXPECT_EQ(pParent->m_pSpawned->m_LastChecked, 0) << "not refreshed in the pass that registered it";
	m_Manager.Refresh();
	EXPECT_GT(pParent->m_pSpawned->m_LastChecked, 0);
}

TEST_F(FileManager, RegistryAddsOnceAndRemovesByMovingTheLastEntry)
{
	CTextFile* pA = Text(Path("a"));
	CTextFile* pB = Text(Path("b"));
	CTextFile* pC = Text(Path("c"));
	// Adding an already registered file leaves the registry at three entries.
	m_Manager.AddFile(pB);
	EXPECT_EQ(m_Manager.m_lpFiles.size(), 3);

	// Removing the first of [A, B, C] moves the last entry into its slot, giving [C, B]; removing
	// A again changes nothing, and adding appends at the end.
	m_Manager.RemoveFile(pA);
	ASSERT_EQ(m_Manager.m_lpFiles.size(), 2);
	EXPECT_EQ(m_Manager.m_lpFiles[0], pC);
	EXPECT_EQ(m_Manager.m_lpFiles[1], pB);
	m_Manager.RemoveFile(pA);
	EXPECT_EQ(m_Manager.m_lpFiles.size(), 2);
	m_Manager.AddFile(pA);
	EXPECT_EQ(m_Manager.m_lpFiles[2], pA);
}

TEST_F(FileManager, DestroyingFilesAndManagersDeletesEachFileExactlyOnce)
{
	CTextFile::ms_Destroyed = 0;
	{
		CFileManager Manager;
		CTextFile* pA = Manager.CreateFileOfKind<CTextFile>(CString("one"), FILETYPE_SCRIPT);
		Manager.CreateFileOfKind<CTextFile>(CString("two"), FILETYPE_SCRIPT);
		Manager.CreateFileOfKind<CTextFile>(CString("three"), FILETYPE_SCRIPT);
		// Deleting a registered file unregisters it, and the manager's destructor deletes the
		// remaining two, for three in all.
		delete pA;
		EXPECT_EQ(CTextFile::ms_Destroyed, 1);
		ASSERT_EQ(Manager.m_lpFiles.size(), 2);
		EXPECT_EQ(Manager.HasFile(CString("one"), FILETYPE_SCRIPT), nullptr);
	}
	EXPECT_EQ(CTextFile::ms_Destroyed, 3);

	// A file that no manager registered goes on its own.
	CTextFile* pLoose = new CTextFile();
	EXPECT_EQ(pLoose->m_pFileManager, nullptr);
	// An unregistered file has -1 here, against 0 for one created through a manager.
	EXPECT_EQ(pLoose->m_LastChecked, -1);
	EXPECT_EQ(pLoose->m_Type, FILETYPE_SCRIPT);
	delete pLoose;
	EXPECT_EQ(CTextFile::ms_Destroyed, 4);
}

TEST_F(FileManager, TheSubsystemRefreshesTheGlobalManager)
{
	CFileManager& Global = g_Subsystem_FileManager.m_FileManager;
	Save(Path("global.txt"), "x", gs_BaseTime, 0);
	CTextFile* pFile = Global.CreateFileOfKind<CTextFile>(CString(Path("global.txt").c_str()), FILETYPE_SCRIPT);
	Save(Path("global.txt"), "y", gs_BaseTime + 1, 0);
	CDemoSubsystem* pSubsystem = &g_Subsystem_FileManager;
	// Called through the CDemoSubsystem base pointer; the new file is still at m_LastChecked 0, so
	// this single refresh reloads it.
	pSubsystem->Refresh(nullptr);
	EXPECT_EQ(pFile->m_Loads, 2);
	EXPECT_EQ(pFile->m_Text, "y");
	// The global manager outlives the test and its scratch directory, so the file is deleted here,
	// which also unregisters it.
	delete pFile;
	EXPECT_EQ(Global.HasFile(CString(Path("global.txt").c_str()), FILETYPE_SCRIPT), nullptr);
}

} // namespace
