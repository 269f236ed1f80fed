// A directory of its own for a test, and whole-file reading and writing.
// The directory is made under /tmp when the object is made and removed with
// everything in it when the object goes; Enter() makes it the working
// directory until then (for code that reads "content/..." or writes
// "frames/..." relative to where it runs).
#ifndef TESTS_SUPPORT_SCRATCH_DIR_H
#define TESTS_SUPPORT_SCRATCH_DIR_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class CScratchDir
{
public:
	explicit CScratchDir(const char* pPrefix = "strativ")
	{
		std::string Template = std::string("/tmp/") + pPrefix + "_XXXXXX";
		std::vector<char> Name(Template.begin(), Template.end());
		Name.push_back(0);
		if(mkdtemp(Name.data()))
			m_Dir = Name.data();
	}

	~CScratchDir()
	{
		Leave();
		if(!m_Dir.empty())
		{
			std::error_code Ignored;
			std::filesystem::remove_all(m_Dir, Ignored);
		}
	}

	CScratchDir(const CScratchDir&) = delete;
	CScratchDir& operator=(const CScratchDir&) = delete;

	// False when the directory could not be made.
	bool Ok() const { return !m_Dir.empty(); }
	const std::string& Dir() const { return m_Dir; }
	std::string Path(const std::string& Name) const { return m_Dir + "/" + Name; }

	// Makes a subdirectory (and its parents).
	bool MakeDir(const std::string& Name) const
	{
		std::error_code Error;
		std::filesystem::create_directories(Path(Name), Error);
		return !Error;
	}

	// Makes the directory the working directory; the old one comes back with
	// Leave() or when the object goes.
	bool Enter()
	{
		if(!Ok())
			return false;
		if(m_OldDir.empty())
			m_OldDir = std::filesystem::current_path().string();
		return chdir(m_Dir.c_str()) == 0;
	}

	void Leave()
	{
		if(!m_OldDir.empty() && chdir(m_OldDir.c_str()) == 0)
			m_OldDir.clear();
	}

private:
	std::string m_Dir;
	std::string m_OldDir;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& Path)
{
	std::ifstream In(Path, std::ios::binary);
	std::stringstream Bytes;
	Bytes << In.rdbuf();
	return Bytes.str();
}

// Replaces the file with these bytes; false when it cannot be written.
inline bool WriteWholeFile(const std::string& Path, const std::string& Data)
{
	std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
	Out << Data;
	return Out.good();
}

#endif
