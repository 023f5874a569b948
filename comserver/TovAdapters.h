#pragma once
// The server's list of adapters.

class CTovAdapters
{
};
