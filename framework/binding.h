#pragma once
// Binding of the host services at load, and the library's entry routine
// (declared in platform/library_entry.h), which runs it on process attach.

// Looks every one of the host's services up by name, in table order, into
// Services; every name is looked up, also after one was missing. True only
// when all were found.
bool BindHostServices();

// True once the library entry routine bound every service, fetched
// HugeDouble and registered the five inter-block functions. While it is
// false, entries of the table may be null and the entry point does nothing.
extern bool zelbmodServicesBound;
