/*
 * Marks its object as persistent as soon as it awakes.
 */
#include "services/DontDestroyObj.h"

#include "platform/scene/GameObject.h"

void DontDestroyObj::Awake() { DontDestroyOnLoad(GetGameObject()); }
