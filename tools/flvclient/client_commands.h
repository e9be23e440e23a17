// The client's commands. Each takes the command line after its name and returns the
// process exit status: 0 done, 1 the system refused (the failing call and its HRESULT on
// stderr), 2 a bad command line, 3 the graph is not what it must be or never finished.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::wstring>;

// render FILE: IGraphBuilder::RenderFile, the chain it built, the demultiplexer check.
int RunRender(const Arguments& args);
// play FILE [--acm|--dmo] [--seek S] [--seek-running S] [--timeout S]: as render (with
// --acm or --dmo the ACM wrapper or the MP3 decoder DMO is in the graph first), then Run to
// EC_COMPLETE; Stop, seek to S and Run again; Run from 0 and seek to S while running.
int RunPlay(const Arguments& args);
// amstream FILE [--seek S]: IAMMultiMediaStream::OpenFile, every audio sample read to the
// end of the stream; then, after a seek to S, again to the end. With --default-renderer
// [--timeout S] the audio stream is the default renderer, played to its end instead.
int RunAmstream(const Arguments& args);
// mci FILE: MCI open without a device type, status length, play (wait), close.
int RunMci(const Arguments& args);
