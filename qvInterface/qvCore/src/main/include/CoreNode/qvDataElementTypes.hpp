#pragma once
// Every record the element types of qvData<T> need; the list of the types
// itself (QV_NODE_ELEMENT_TYPES) is in CoreNodeTypes.hpp.

#include "CoreNode/CoreAdvisorWave.hpp"
#include "CoreNode/CoreNodeTypes.hpp"
#include "CoreNode/CoreSpectrumWave.hpp"
#include "CoreNode/CoreSweeperWave.hpp"
#include "CoreNode/CoreVectorData.hpp"
#include "CoreNode/SampleRecords.hpp"
#include "CoreNode/qvPwaWave.hpp"
#include "CoreNode/qvScopeWave.hpp"

#include <string>
