// Captures log lines for tests: one sink, registered once per process, that
// keeps every line dbg_msg hands out.
#ifndef TESTS_SUPPORT_LOG_LINES_H
#define TESTS_SUPPORT_LOG_LINES_H

#include <shared/base/system.h>

#include <string>
#include <vector>

namespace testlog
{

inline std::vector<std::string>& Lines()
{
	static std::vector<std::string> s_Lines;
	return s_Lines;
}

inline void Sink(const char* pLine)
{
	Lines().push_back(pLine);
}

// Registers the sink on the first call and forgets what was captured.
inline void Start()
{
	static bool s_Registered = false;
	if(!s_Registered)
	{
		dbg_logger(Sink);
		s_Registered = true;
	}
	Lines().clear();
}

// Lines whose message (the text after "[time][system]: ") contains pText,
// optionally only under one system name.
inline int Count(const std::string& Text, const char* pSystem = nullptr)
{
	int n = 0;
	for(const std::string& Line : Lines())
	{
		if(Line.find(Text) == std::string::npos)
			continue;
		if(pSystem && Line.find(std::string("][") + pSystem + "]: ") == std::string::npos)
			continue;
		n++;
	}
	return n;
}

// Everything captured, one line after another, for failure messages.
inline std::string All()
{
	std::string s;
	for(const std::string& Line : Lines())
		s += Line + "\n";
	return s;
}

} // namespace testlog

#endif
