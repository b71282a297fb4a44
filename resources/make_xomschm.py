#!/usr/bin/env python3
"""Writes XOMSCHM.xml, the built-in schema text, from the type tree below.

The build embeds XOMSCHM.xml itself; this script is only a convenience for editing the tree.
Run it from any folder: python3 resources/make_xomschm.py

Tree lines: two spaces of indentation per nesting level, the type name, optional flags
(C = an "XClass" base, D = an "XDesc" type, N = no CTNR header, v<n> = Xver, noref = no
id="XRef"), then "|" and the fields. A field is Name:code[attr=value,...]:
  S XString, U XUInt, U32 XUInt32, H XUIntHex, I XInt, I32 XInt32, F XFloat, B XBool,
  U8 XUInt8, U16 XUInt16, I8 XInt8, I16 XInt16, V2/V3/V4 XVector2f/3f/4f, C XColor4ub,
  CL XColor, M34 XMatrix34, M XMatrix, E XEnum, BB XBoundBox, B64 XBase64Byte,
  xy/xyz/xyzw vector attributes, rgba colour attributes, @Type a container reference,
  *code or *@Type an XCollection, k*/cl*/ch* the key, clip and channel collections,
  ps a packed string collection, map an XMapCollection.
A line "# text" becomes an XML comment before the next type at that place.
"""

import hashlib
import os

TEXT = {
    "S": "XString", "U": "XUInt", "U32": "XUInt32", "H": "XUIntHex", "I": "XInt", "I32": "XInt32",
    "F": "XFloat", "B": "XBool", "U8": "XUInt8", "U16": "XUInt16", "I8": "XInt8", "I16": "XInt16",
    "V2": "XVector2f", "V3": "XVector3f", "V4": "XVector4f", "C": "XColor4ub", "CL": "XColor",
    "M34": "XMatrix34", "M": "XMatrix", "E": "XEnum", "BB": "XBoundBox", "B64": "XBase64Byte",
}
COLLECTIONS = {"*": "XCollection", "k*": "XKeyCollection", "cl*": "XClipCollection", "ch*": "XChannelCollection"}

TREE = r"""
# Scene graph roots and resource descriptors
XGraphSet N noref | Name:S Graphs:*@XNode Resources:*@XBaseResourceDescriptor Flags:H Version:U32 RootNode:@XNode Cameras:*@XSceneCamera Lights:*@XNode[SubEntry=true] AnimLibrary:@XAnimClipLibrary Materials:*@XMaterial Textures:*@XImage UserData:B64
XBaseResourceDescriptor C noref | Name:S Flags:U Resource:@XContainer Id:U32 Group:S[Name=Group] Path:S[Unicode=true] Loaded:B Size:U RefCount:I32
  XCustomDescriptor D N noref | TypeName:S Data:B64 Version:U16 Checksum:H
  XBitmapDescriptor D N noref | Image:@XImage Width:U16 Height:U16 Format:E MipLevels:U8 HasAlpha:B Compressed:B SourceFile:S
  XTextDescriptor D N noref | Text:S Font:@XTexFont Colour:rgba PointSize:F Alignment:U8 Shadow:B ShadowColour:C Outline:B
  XMeshDescriptor D N noref | Mesh:@XGroup BoundBox:BB LodDistances:*F Skinned:B Shaders:*@XShader Animations:*@XAnimInfo BoneCount:U16 VertexCount:U
  XSpriteSetDescriptor D N noref | SpriteSet:@XSpriteSet Frames:U16 FrameRate:F Texture:@XOglTextureMap SpriteSize:V2 Additive:B
  XNullDescriptor D N noref |
XAnimClipLibrary N noref | Name:S NumClips:U Clips:cl*@XAnimInfo ClipNames:ps PreInfinity:E PostInfinity:E Channels:ch*F KeyTimes:k*F NodeNames:map[Type=XString] Version:U16 FrameRate:F Duration:F[Duration=0] Nodes:*@XNode[NodePath=/] RootMotion:B Compressed:B[Xver=1] KeyValues:k*V4
# Every object stored in a container
XContainer C noref |
  XResourceDetails C | Name:S Flags:U
    XIntResourceDetails | Value:I
    XUintResourceDetails | Value:U
    XStringResourceDetails | Value:S
    XFloatResourceDetails | Value:F
    XVectorResourceDetails | Value:xyz
    XContainerResourceDetails | Value:@XContainer
    XColorResourceDetails | Value:rgba
  # The data bank lists every resource of a file by kind
  XDataBank v2 | Section:U8 IntResources:*@XIntResourceDetails UintResources:*@XUintResourceDetails StringResources:*@XStringResourceDetails FloatResources:*@XFloatResourceDetails VectorResources:*@XVectorResourceDetails ContainerResources:*@XContainerResourceDetails StringTableResources:*@XContainerResourceDetails ColorResources:*@XColorResourceDetails
  XAnimInfo | Name:S Duration:F StartTime:F EndTime:F Loop:B KeyTimes:k*F PreInfinity:E PostInfinity:E FrameRate:F Channels:ch*V4 Nodes:*@XNode[NodePath=/] Events:ps Weight:F Additive:B Priority:U8 Speed:F
    XExpandedAnimInfo | TargetNodes:*@XNode NodeNames:ps ExpandedChannels:ch*F FrameCount:U16 Keys:k*M34 Scales:k*V3 BlendIn:F BlendOut:F Mirror:B
  # Geometry
  XGeometry C noref | Name:S BoundBox:BB Flags:H LodLevel:U8 Visible:B Centre:xyz Radius:F[Radius=0]
    XGeoSet C | Coords:@XCoordSet Normals:@XNormalSet Colors:@XColorSet TexCoords:*@XTexCoordSet Weights:@XWeightSet NumVertices:U BoundMode:E Format:E Stride:U16 Dynamic:B VertexColours:B
      XIndexedGeoSet C | Indices:@XIndexArray PrimitiveType:U8 NumPrimitives:U IndexCount:U Start:U Restart:U16[Nver=0]
        XIndexedTriangleSet v1 | StripLengths:*U16 Degenerate:B[Xver=1] MaterialIndex:U16 Culling:U8 Bounds:BB
      XSpriteSet C | SpriteCount:U Texture:@XOglTextureMap Size:xy SpriteCentre:xyz Colours:*C Rotations:*F Frames:*U16
        XBillboardSpriteSet | Axis:xyz Lock:B Offsets:*V2 Rotate:B Scale:F
        XPlaneAlignedSpriteSet | Normal:xyz Up:xyz Rotation:F Plane:xyzw TwoSided:B
  XVertexDataSet C noref | Name:S Count:U Flags:U16 Usage:U8 Stream:U8 Dynamic:B
    XCoordSet C | BoundBox:BB Compressed:B Scale:V3
      XCoord3fSet | Coords:*V3 Min:xyz Max:xyz Offset:xyz Precision:U8
    XNormalSet C | Normalize:E Packed:B
      XNormal3fSet | Normals:*V3 Tangents:*V3 Binormals:*V3
    XColorSet C | HasAlpha:B Format:E Channels:U8
      XColor4ubSet | Colors:*C Gamma:F
      XConstColorSet | Color:rgba Override:B Colour:CL
    XTexCoordSet C | Channel:U8 Wrap:B Flip:B Index:U8[Index=0]
      XTexCoord2fSet | TexCoords:*V2 Scale:xy Offset:xy Rotate:F Transform:M34
    XWeightSet C | WeightsPerVertex:U8 Normalised:B
      XPaletteWeightSet | Weights:*F PaletteIndices:*U8 BoneCount:U16 BoneNames:ps Skin:@XSkin[Field=Bones]
    XIndexArray C | Primitive:U8 IndexCount:U Format:U8
      XIndexSet | Indices:*U16 MaxIndex:U16 Indices32:*U Restart:U[Xver=0,Nver=0]
  # Level data exported by the tools
  XPathFinderData | Name:S GridSize:xyz CellSize:F Cells:*U8 Links:*U16 Origin:xyz Version:U16 Flags:H Heights:*F Costs:*U8 Regions:*U16 Jumps:*V4 MaxSlope:F WormHeight:F WormRadius:F[Radius=0.5]
  XCollisionData | Name:S Vertices:*V3 Triangles:*U16 Materials:*U8 BoundBox:BB Tree:B64 Version:U16 Normals:*V3 Planes:*V4 Flags:*U16 Centre:xyz Radius:F[Radius=0] Solid:B Nodes:*I32
  XPositionData | Name:S Positions:*V3 Rotations:*V4 Tags:ps Version:U16 Scales:*F Quats:V4 Types:*U8 Flags:*U16 Radius:*F
  XFortsExportedData | Name:S FortPositions:*V3 FortRotations:*F Teams:*U8 Buildings:*@XNode Version:U16 Radius:*F Heights:*F Names:ps Flags:*U8 Bridges:*V4
  XDetailObjectsData | Name:S Objects:*@XNode Positions:*V3 Scales:*F Colours:*C Density:F Version:U16 Rotations:*F Types:*U8 FadeStart:F FadeEnd:F Seed:U Names:ps Shadows:B
  XExportAttribute C | Name:S AttributeType:E Flags:U Default:B Hidden:B
    XExportAttributeInt | Value:I Min:I Max:I
    XExportAttributeBool | Value:B Inverted:B
    XExportAttributeString | Value:S MaxLength:U16 Localised:B Text:S[Unicode=true]
    XExportAttributeFloat | Value:F Min:F Max:F Step:F
  # Scene graph nodes
  XNode C noref | Name:S Flags:H BoundBox:BB Parent:@XNode BoundMode:E Attributes:*@XExportAttribute UserFlags:U Active:B Matrix:M CollisionFlags:U16 LayerMask:H Tag:S SortKey:I16
    XXomInfoNode | Info:ps ExporterVersion:S SourceFile:S Date:S User:S Machine:S Build:U Options:ps Units:F
    XSceneCamera | FieldOfView:F NearPlane:F FarPlane:F Aspect:F Position:xyz Target:xyz Up:xyz Projection:M Orthographic:B OrthoWidth:F Roll:F FocalLength:F Aperture:V2 Filmback:xy
    XCollisionGeometry | Geometry:@XCollisionData Material:U8 Solid:B Radius:F Shape:U8 Extents:xyz Centre:xyz Friction:F Restitution:F
    DetailEntityStore | Entities:*@XNode Radius:F MaxVisible:U16 Positions:*V3 Types:*U8 FadeDistance:F Seed:U
    WXTemplateSet | Templates:*@WXTemplate Seed:U Names:ps Weights:*F Theme:U8 Version:U16
    XInteriorNode C | Children:*@XNode NumChildren:U Cull:B ChildFlags:*U16
      LandFrame C | FrameIndex:U16 Lumps:*@WXLumpBoundBox Position:xyz Size:xyz Dirty:B
        PC_LandFrame | Texture:@XOglTextureMap Visible:B Alpha:U8 Lightmap:@XImage Tint:rgba
      LandChunk C | ChunkIndex:U16 Origin:xyz Size:xyz Resolution:U8 Heights:*F
        PC_LandChunk | Geometry:@XIndexedTriangleSet Material:@XMaterial Destructible:B Mask:B64 Lightmap:@XImage Normals:*V3 Visible:B
      LandFrameStore | Frames:*@LandFrame Chunks:*@LandChunk Width:U Height:U Depth:U Theme:U8 Version:U16 Seed:U Bounds:BB
      XGroup C | Visible:B Lod:U8 LodDistances:*F Switch:I
        XSkin v1 | Bones:*@XBone BindPoses:*M Palette:*U16 MaxInfluences:U8[Xver=1] Root:@XBone InverseBind:*M34 Weights:@XPaletteWeightSet
        XBone | BoneMatrix:M BindPose:M34 Length:F RotateOrder:E Index:U16 ParentBone:@XBone ChildBones:*@XBone Rest:xyzw Offset:xyz Scale:xyz Inherit:B Weight:F
        XBinModifier | Bins:*@XNode SortMode:U8 DepthBias:F BinIndex:I16 Transparent:B
    XShape C | Geometry:*@XGeometry Shader:@XShader CastShadow:B ReceiveShadow:B Lod:U8 SortBias:I8 Visible:B ShapeFlags:H
      XSkinShape | Skin:@XSkin Deformed:@XCoordSet Normals:@XNormalSet BlendShapes:*@XCoordSet Weights:*F
    XChildSelector | Selection:U16 Distances:*F Mode:U8 Default:U16 Hysteresis:F ActiveChild:I
  XCore C noref | Name:S Flags:U CoreVersion:U16
    XMatrix C | Matrix:M Inverse:M Identity:B
      XTransform C | Position:xyz Rotation:xyzw Scale:xyz RotateOrder:E Pivot:xyz ScalePivot:xyz Shear:xyz Translate:V3 Inherit:B
        XJointTransform | JointOrient:xyzw ScaleCompensate:B Children:*@XNode MinRotation:xyz MaxRotation:xyz Stiffness:xyz Limits:B
    XTexFont | FontName:S Texture:@XOglTextureMap Height:U16 Glyphs:*V4 Widths:*U8 Kerning:*I8 Baseline:I16 Spacing:I8 CharMap:map[Type=XUInt16] Colour:C Monospace:B Shadow:rgba
    XShader C noref | Attributes:*@XAttribute Pass:U8 Transparent:B SortOrder:I16 Technique:S
      XEnvironmentMapShader | EnvironmentMap:@XOglTextureMap Reflectivity:F Fresnel:F Tint:rgba Cube:B Matrix:M34
      XSimpleShader C | Material:@XMaterial Textures:*@XTextureStage Lighting:B Fog:B Colour:rgba
    XMultiTexFontPage | Texture:@XOglTextureMap FirstChar:U16 LastChar:U16 Glyphs:*V4 Width:U16 Height:U16 Widths:*U8
    XMultiTexFont | FontName:S Pages:*@XMultiTexFontPage Height:U16 Baseline:I16 CharMap:map[Type=XUInt16] Spacing:I8 Shadow:rgba Outline:B
    XMaterial v2 | Diffuse:rgba Ambient:rgba Specular:rgba Emissive:rgba Shininess:F DiffuseSource:E AmbientSource:E SpecularSource:E EmissiveSource:E Opacity:F[Xver=2] Power:F Alpha:F TwoSided:B Wireframe:B[Nver=1] Lit:B[Xver=1]
    XAttribute C noref | Enabled:B Override:B
      XAlphaTest | CompareFunction:E Reference:F Enable:B
      XZBufferWriteEnable | Write:B Mask:U8
      XDepthTest | CompareFunction:E Bias:I16 Write:B Near:F Far:F
      XCullFace | CullMode:E Front:B
      XLightingEnable | Normalize:E TwoSided:B LocalViewer:B Ambient:rgba Lights:U8 Specular:B
      XBlendModeGL | SourceFactor:E DestFactor:E Colour:CL Enable:B AlphaFactor:F
    XImage v1 | Width:U16 Height:U16 Format:E MipCount:U8 Palette:@XPalette Data:B64 Pitch:U[Xver=1] Depth:U16 Faces:U8 Size:U MipSizes:*U ImageFlags:H[Flags=0x1] Gamma:F Swizzled:B[Nver=0]
    XPalette | Format:E Entries:*C Count:U16 HasAlpha:B Data:B64
    XTextureStage C noref | Stage:U8 Texture:@XImage Enabled:B Coords:U8 Combine:U8
      XTextureMap C | AddressModeS:E AddressModeT:E BorderColour:rgba Colour:rgba Wrap:B
        XOglTextureMap v4 | BlendType:E MagFilter:E MinFilter:E MipFilter:E MaxAnisotropy:U8[Xver=2] LodBias:F[Xver=4] Matrix:M34[Nver=3] Anisotropic:B Compare:B
      XTextureGen C | Mode:U8 Plane:xyzw Enabled:B Scale:xy
      XTextureMatrix C | Matrix:M Animated:B Speed:xy
        XTexturePlacement2D | Offset:xy Repeat:xy Rotate:F Pivot:xy Mirror:B Stagger:B Wrap:xy Noise:F Coverage:xy TranslateFrame:xy
  WXTemplate C noref | Name:S TemplateID:U Mesh:@XNode Weight:F Theme:U8 Flags:H Bounds:BB
    WXLumpConnector | LumpType:E Position:xyz Direction:xyz Width:F Connected:B Index:U8[Index=0] Normal:xyz Height:F Partner:@WXLumpConnector
    WXLumpBoundBox | LumpType:E Min:xyz Max:xyz Connectors:*@WXLumpConnector Centre:xyz Rotation:F LumpFlags:U16 Index:U16
  IntegerArray | Values:*I Count:U Name:S
  # Game data: worms, teams and effects
  WormDataContainer v6 | Name:S TeamIndex:U8 Energy:I Position:xyz PhysicsState:E Graveyard:S Hat:S Glasses:S Gloves:S Tash:S Speech:S[Xver=2] Voice:S[Xver=3] AIProfile:U8[Xver=6] Flags:H Emote:S Weapon:U8 Poisoned:B Frozen:B Drowned:B Velocity:xyz Rotation:F Kills:U16 Damage:U16 Skin:S Stance:U8[Nver=5]
  TeamDataContainer v8 | Name:S Worms:*@WormDataContainer Flag:S Grave:S Colour:U8 Skill:U8 Handicap:I8 Speech:S Player:U8 Alliance:U8[Xver=2] Weapons:@WeaponInventory[Xver=4] Stats:@StatsContainer[Xver=8] TeamID:U8 Score:I Wins:U8 Emblem:S Hats:ps[Xver=6] Alive:B
  ParticleEmitterContainer | Name:S EmitterType:E Texture:S Lifetime:F ParticleLife:F Rate:F Velocity:xyz Spread:xyz Gravity:F StartColour:rgba EndColour:rgba StartSize:F EndSize:F MaxParticles:U16 Additive:B Mesh:S Frames:U16 FrameRate:F Rotation:F RotationSpeed:F Drag:F Wind:F Collide:B Bounce:F Offset:xyz Burst:U16 Sort:B Light:B FadeIn:F FadeOut:F
  EffectDetailsContainer | Name:S Emitters:*@ParticleEmitterContainer Sound:S Duration:F Light:rgba LightRadius:F CameraShake:F Offsets:*V3 Delays:*F Scale:F Decal:S DecalSize:F Priority:U8
  ParticleMeshNamesContainer | MeshNames:ps Count:U16 Theme:U8
  AIParametersContainer | Name:S Aggression:F Accuracy:F Caution:F PreferredWeapons:*U8 ThinkTime:F WeaponIndex:E Skill:U8 Movement:F Patience:F Greed:F Utility:F Cluster:F Revenge:F Variance:F
  LensFlareElementContainer | Texture:S Position:F Size:F Colour:rgba Rotate:B Additive:B
  LensFlareContainer | Name:S Elements:*@LensFlareElementContainer Occlusion:B FadeTime:F Sun:S Intensity:F Colour:rgba Position:xyz
  WormPotContainer | Options:*U8 Names:ps Current:U8 Locked:*B Random:B Values:*I
  WaterPlaneTweaks | Colour:rgba Height:F WaveHeight:F WaveSpeed:F Texture:S ScrollSpeed:xy Alpha:F Reflection:F Foam:S FoamColour:rgba Normal:S Fog:F FogColour:rgba
  # Cameras
  TrackCameraContainer | Name:S Points:*V3 Targets:*V3 Duration:F Loop:B Speed:F FieldOfView:F Roll:*F Times:*F Smooth:B
  OccludingCameraPropertiesContainer C noref | MinDistance:F MaxDistance:F Occlusion:B FadeOccluders:B FieldOfView:F Smoothing:F Collision:B Radius:F[Radius=1]
    ChaseCameraPropertiesContainer | Height:F Lag:F Offset:xyz Distance:F Pitch:F Yaw:F Spring:F
    FlyCameraPropertiesContainer | Speed:F Acceleration:F TurnRate:F Height:F Bank:F Damping:F
  SimpleCameraContainer | Position:xyz Target:xyz FieldOfView:F Roll:F Name:S NearPlane:F FarPlane:F
  TeamPersistDataContainer | Name:S Stats:*U Awards:*U8 Flag:S Worms:ps Games:U Wins:U Losses:U Kills:U Deaths:U Points:I Rank:U8
  ChatMessagesContainer | Messages:ps Colours:*C Senders:*U8 Times:*F Max:U16 Filter:B
  CrateDataContainer | Contents:*U8 Probabilities:*F Health:I Falling:B Parachute:B WeaponIndex:E Position:xyz Kind:U8 Amount:U8 Mesh:S Trap:B Drop:F
  TriggerDataContainer | Name:S Position:xyz Radius:F Script:S Once:B Active:B Size:xyz Team:U8 Event:S Delay:F Repeat:U8
  FlagDataContainer | Name:S Texture:S Position:xyz Team:U8 Colour:rgba Captured:B Owner:U8 Home:xyz
  InputDetailsContainer | Device:U8 Sensitivity:F Invert:B Mappings:*@InputEventMappingContainer Name:S Vibration:B DeadZone:F Layout:U8
  InputEventMappingContainer | Event:S Buttons:*U16 Axis:I8 Keys:*U16 Repeat:B Hold:F Analogue:B
  InputMappingDetails | Name:S Details:*@InputDetailsContainer DefaultSet:U8 Version:U16 Sets:ps Current:U8
  FMVTextLine | Text:S Start:F End:F Colour:rgba Position:xy Scale:F Speaker:S
  FMVSubTiles | Lines:*@FMVTextLine Language:S Movie:S Font:S Count:U16
  CreditsFMVs | Movies:ps Subtitles:*@FMVSubTiles Music:S Durations:*F Order:*U8
  # Weapons
  BaseWeaponContainer C noref | Name:S WeaponType:E Mesh:S Icon:S Damage:F Radius:F Push:F FireSound:S Retreat:F Crate:B WeaponIndex:E Ammo:I8 Delay:U8 Power:F MinPower:F MaxPower:F Angle:F Aim:B Crosshair:S Animation:S Effect:S Landscape:F WormDamage:F Cost:U16 Priority:U8
    PayloadWeaponPropertiesContainer C | PayloadMesh:S Fuse:F Bounce:F Wind:B Trail:S Explosion:S Mass:F FuseDelay:F Drag:F Spin:F Timer:B Cluster:U8 ClusterWeapon:U8 Detonate:B
      JumpingPayloadWeaponPropertiesContainer C | JumpHeight:F Jumps:U8 BounceDelay:F Damping:F Direction:xyz
        FlyingPayloadWeaponPropertiesContainer | Speed:F Lift:F Gravity:F Thrust:F Fuel:F Wobble:F
          HomingPayloadWeaponPropertiesContainer | TurnRate:F HomingDelay:F Target:xyz Strength:F Locked:B Seek:F
    SentryGunWeaponPropertiesContainer | Range:F Shots:U8 Rotation:F Lifetime:F FireDelay:F Spread:F Bullet:S Turret:S
    GunWeaponPropertiesContainer | Shots:U8 Spread:F Recoil:F Tracer:S ShotDelay:F Range:F Penetrate:B Bullet:S Shells:U8
    MeleeWeaponPropertiesContainer | Reach:F Swing:F Knockback:xyz HitAngle:F Hits:U8 Arc:F Lift:F
  WeaponInventory | Amounts:*I8 Delays:*U8 Crates:*U8 Power:*U8 Infinite:*B Team:U8 Version:U16
  WeaponDelays | Delays:*U8 SuddenDeath:U8 Turns:*U8 Start:U8 Version:U16
  MineFactoryContainer | Mines:*@XNode Fuse:F Dud:B Count:U16 Radius:F[Radius=0] Damage:F Positions:*V3 Timer:F
  StringQueue | Strings:ps Max:U16 Head:U16 Tail:U16
  WeaponFactoryContainer | Name:S Parts:*U Cost:U Weapon:@BaseWeaponContainer Mesh:S Icon:S Stats:*F Unlocked:B Index:U16
  SavedLevel v2 | Name:S LevelType:E FileName:S Seed:U Theme:U8 Lumps:*@WXLumpBoundBox Thumbnail:B64[Xver=2] Author:S Created:U Modified:U Theme_Type:E[MappedVal=kTT_Building] Objects:*@XNode Water:F Wind:F Version:U16
  SavedLevelCollective | Levels:*@SavedLevel Count:U16 Current:U8
  StoreWeaponFactory | Weapons:*@WeaponFactoryContainer Selected:U8 Name:S Owner:U8 Parts:ps Colours:*C
  WeaponFactoryCollective | Factories:*@StoreWeaponFactory Count:U16 Version:U16
  WeaponFactoryCostContainer C noref | Costs:*U Base:U Scale:F Names:ps
    WeaponFactoryAirstrikeCostContainer | Planes:U8 Bombs:U8 Cost:U
    WeaponFactoryLanchedCostContainer | Launcher:U8 Projectile:U8 Cost:U
    WeaponFactoryThrownCostContainer | Arm:U8 Bounce:U8 Cost:U
  StoredTeamData v4 | Teams:*@TeamDataContainer Version:U Persist:*@TeamPersistDataContainer[Xver=4] Count:U16 Current:U8 Checksum:H
  GameInitData v3 | Teams:*@TeamDataContainer Scheme:@SchemeData Level:S LevelType:E Seed:U Network:B[Xver=3] Mode:U8 TurnTime:U Players:U8 Landscape:@SavedLevel Options:H Wager:U16 Lives:U8
  HighScoreData v1 | Names:ps Scores:*U Levels:*U8 Times:*F[Xver=1] Teams:ps Dates:*U Version:U16
  TeamDataColective | Teams:*@TeamDataContainer Count:U16 Version:U16 Default:U8
  WeaponSettingsData v6 | Weapons:*@BaseWeaponContainer Amounts:*I8 Delays:*U8 Power:*U8[Xver=6] Name:S Crates:*U8 Probabilities:*F Version:U16
  AssistedShotTweaks | Power:F Angle:F Assist:B Distance:F Steps:U16 Wind:B Colour:rgba
  SchemeData v4 | Name:S TurnTime:U RoundTime:U Wins:U8 Energy:U16 Worms:U8 Weapons:@WeaponSettingsData SuddenDeath:U8 Water:U8 Stockpile:B Mines:U8[Xver=4] Version:U16 Crates:U8 CrateRate:F Fall:B Drowning:U8 Retreat:U Wind:U8 Locked:B Mystery:*U8
  SchemeColective | Schemes:*@SchemeData Count:U16 Current:U8 Version:U16
  SoundBankData | Name:S Sounds:ps Volumes:*F Streamed:B Priority:*U8 Loops:*B Radius:*F Category:U8 Pitch:*F
  SoundBankColective | Banks:*@SoundBankData Count:U16 Version:U16
  LevelDetails | Name:S FileName:S LevelType:E Theme:U8 Objectives:ps Number:U Lock:S Briefing:S Image:S Script:S Bonus:U Level_Type:E Theme_Type:E Preview_Type:E LevelSection:E[Xver=1]
  # Front-end menus
  WXFE_MenuDescription | Name:S Items:*@WXFE_BaseItemDesc Background:S Music:S DefaultItem:U8 Title:S[Unicode=true] Back:S Transition:F Help:@WXFE_ButtonHelpDesc Camera:S Layout:U8
  WXFE_BaseItemDesc C noref | Name:S Position:xy Size:xy Visible:B Enabled:B Parent:@WXFE_BaseItemDesc ID:U Depth:I16 Tooltip:S[Unicode=true] Scale:xy Rotation:F Animation:S Sound:S Flags:H
    WXFE_TrophyCabinetDesc | Trophies:*@WXFE_TrophyDesc Columns:U8 Rows:U8 Spacing:xy Camera:xyz
    WXFE_TrophyDesc | Trophy:S Mesh:S Unlocked:B Description:S[Unicode=true] Spin:F Award:U8
    WXFE_BriefingDesc | Text:S Image:S Title:S[Unicode=true] Lines:ps Scroll:B
    WXFE_ButtonHelpDesc | Buttons:ps Icons:ps Spacing:F Alignment:U8
    WXFE_BaseGfxItemDesc C | Texture:S Colour:rgba Alpha:F Highlight:rgba Disabled:rgba UV:xyzw Blend:U8
      WXFE_BaseInputItemDesc C | Up:@WXFE_BaseItemDesc Down:@WXFE_BaseItemDesc Left:@WXFE_BaseItemDesc Right:@WXFE_BaseItemDesc Action:S Focus:B Repeat:F Cursor:S Wrap:B
        WXFE_TextBoxDesc C | Text:S Font:S Alignment:U8 TextScale:F TextColour:rgba Shadow:B WordWrap:B Lines:U8 Text_Unicode:S[Unicode=true]
          WXFE_TextEditBoxDesc | MaxLength:U16 Password:B Filter:S Caret:S
          WXFE_HowToPlayTextBoxDesc | Pages:ps Images:ps Page:U8
        WXFE_MenuButtonDesc | Label:S Target:S ClickSound:S Icon:S HighlightImage:S Confirm:B
        WXFE_InputDesc | Prompt:S Value:S MaxLength:U16 Numeric:B
        WXFE_FlagObjectDesc | Flag:S Wave:F Team:U8 Speed:F
        WXFE_ListControlDesc | Rows:@WXFE_ListBoxRows Contents:@WXFE_ListBoxContents Visible_Rows:U8 Selected:I16 Scroll:B Arrows:ps
        WXFE_ListDetailDesc | Details:ps Columns:U8 Title:S
        WXFE_LandscapeBoxDesc | Level:S Rotate:B Zoom:F Camera:xyz
        WXFE_GalleryThumbDesc | Image:S Locked:B Index:U16 Frame:S
        WXFE_WormPotControlDesc | Pot:@WormPotContainer Columns:U8 Spin:F
        WXFE_SoftwareKeyBoardDesc | Keys:@WXFE_SoftwareKeyBoardData Prompt:S[Unicode=true] MaxLength:U16
      WXFE_MeshObjectDesc C | Mesh:S MeshAnimation:S MeshRotation:xyz MeshScale:F Position3D:xyz Spin:F Light:rgba Camera:xyz
        WXFE_MeshObjectParticleDesc | Effect:S Offset:xyz Loop:B
        WXFE_WormDesc C | Team:U8 Worm:U8 Attachments:*@WXFE_WormAttachments Idle:S Hat:S Glasses:S
          WXFE_PlayerRepresentationObjectDesc | Player:U8 Profile:S Local:B
      WXFE_ShopDesc | Items:*@WXFE_UnlockableItem Currency:S Balance:U Categories:ps Preview:S
      WXFE_ImageViewDesc | Image:S Stretch:B Border:rgba Zoom:F
      WXFE_GalleryImageDesc | Images:ps Current:U16 Captions:ps Locked:*B
      WXFE_WeaponFactoryMeshDesc | Factory:@StoreWeaponFactory Mesh:S Part:U8 PartRotation:F
    WXFE_GetControllerInputDesc | Prompt:S Timeout:F Buttons:*U16 Message:S[Unicode=true]
    WXFE_ScrollingTextDesc C | Text:S Speed:F Loop:B Direction:U8 Gap:F Colour:rgba
      WXFE_NewsFeedScrollingTextDesc | Feed:S Refresh:F Items:ps Source:U8
    WXFE_TitleControlDesc | Title:S Subtitle:S Colour:rgba Underline:B Icon:S
  WXFE_ListBoxContents | Entries:ps Values:*I Icons:ps Enabled:*B Selected:I16
  WXFE_ListBoxRows | Columns:*@WXFE_Columns Height:F Spacing:F Count:U8 Highlight:rgba Scroll:B
  WXFE_Columns C noref | Name:S Width:F Alignment:U8 Offset:F Visible:B Header:S[Unicode=true]
    WXFE_StringColumns C | Font:S Colour:rgba Scale:F Shadow:B
      WXFE_StringTableColumns | Strings:ps Table:S Keys:ps
    WXFE_IconColumns C | Icons:ps Size:xy Colour:rgba
      WXFE_HighlightIconColumns | Highlight:S Normal:S Pulse:F
      WXFE_PowerColumns | Power:*U8 Bars:U8 Max:U8 BarColour:rgba
    WXFE_GapColumns | Gap:F Divider:B
  # Front-end records read by the converter
  WXFE_AttachmentOffsets | PositionOffset:xyz OrientationOffset:xyz ScaleOffset:xyz
  WXFE_WormAttachments | MeshID:S FrontEndMeshID:S MeshTextNameID:S Glasses:B Tash:B Type:E Offsets:*@WXFE_AttachmentOffsets FrontEndOffsets:@WXFE_AttachmentOffsets Lock:S Eyebrow:B
  WXFE_LevelDetails v1 | Frontend_Name:S Frontend_Briefing:S Frontend_Image:S Level_ScriptName:S Level_FileName:S Objectives:S Level_Number:U Level_Type:E Lock:S Theme_Type:E Preview_Type:E BonusTime:U LevelSection:E[Xver=1]
  WXFE_UnlockableItem v3 | Type:E State:E DescriptionName:S Value:U UnlockRequirements:ps UnlockRequirementsMet:B DLCPack:U[Xver=2] UnlockedAttachments:ps[Xver=3]
  WXFE_SoftwareKeyBoardData | Keys:ps Shift:ps Layout:U8 Symbols:ps Accents:ps Rows:U8 Columns:U8
  # Statistics and achievements
  ShotStatsCollective | Shots:*U Hits:*U WeaponIndex:E Misses:*U Kills:*U16 Version:U16
  StatsContainer | Kills:U Deaths:U Damage:U Shots:@ShotStatsCollective Turns:U Healed:U Drowned:U Crates:U Distance:F Time:F Damage_Stats:@DamageStatsContainer
  StoredStatsCollective | Stats:*@StatsContainer Count:U16 Version:U16
  DamageStatsContainer | Dealt:U Taken:U Self:U Fall:U Water:U Poison:U Max:U
  TeamAwardsContainer | Awards:*U8 Values:*I Team:U8 Names:ps
  CachedLeaderBoardWrite | Board:U Score:I Payload:B64 Player:S Rank:U Columns:*I Time:U
  AchievementsProgressContainer | Progress:*U Flags:H Counters:*I Version:U16 Checksum:H
  ProfileAchievementsContainer | Unlocked:*B Progress:@AchievementsProgressContainer Profile:S Dates:*U Points:U Version:U16
  # Scripted movie events
  EFMV_BaseEventContainer C noref | Time:F Duration:F Name:S Flags:H Track:U8 Wait:B Note:S
    EFMV_WormBaseEventContainer C | Worm:S Team:U8 Worm_Index:U8 Face:B
      EFMV_WormEmoteEventContainer | Emote:S Loop:B Speed:F
      EFMV_WormLookAtEventContainer | Target:xyz Speed:F Head:B
      EFMV_WormGestureAtEventContainer | Gesture:S Target:S Speed:F
      EFMV_PlayAnimationEventContainer | Animation:S Loop:B Blend:F Speed:F Start:F
      EFMV_StopAnimationEventContainer | Animation:S Blend:F
      EFMV_CastActorEventContainer | Actor:S Position:xyz Rotation:F Mesh:S
      EFMV_TriggerSpeechEventContainer | Speech:S Volume:F Bank:S Subtitle:S[Unicode=true]
      EFMV_SpawnAccessoryEventContainer | Accessory:S Bone:S Offset:xyz
      EFMV_SpawnParticleEventContainer | Effect:S Offset:xyz Bone:S Scale:F
      EFMV_ClearAccessoryEventContainer | Accessory:S All:B
      EFMV_ThreatenWormEventContainer | Victim:S Weapon:U8 Speech:S
    EFMV_PathCameraEventContainer | Points:*V3 Targets:*V3 Speed:F Loop:B FieldOfView:F
      EFMV_TimedPathCameraEventContainer | Times:*F Ease:B
    EFMV_CutCameraEventContainer | Position:xyz Target:xyz FieldOfView:F Roll:F Blend:F
    EFMV_ShakeCameraEventContainer | Strength:F Frequency:F Decay:F Axis:xyz
    EFMV_CreateEmitterEventContainer | Emitter:S Effect:S Position:xyz Direction:xyz Scale:F Attach:S
    EFMV_DeleteEmitterEventContainer | Emitter:S Fade:F
    EFMV_CommentEventContainer | Comment:S Speaker:S Bank:S
    EFMV_FailureCommentEventContainer | Comment:S Speaker:S Bank:S
    EFMV_CreateExplosionEventContainer | Position:xyz Radius:F Damage:F Push:F Effect:S Landscape:B
    EFMV_SpawnWormEventContainer | Worm:S Team:U8 Position:xyz Energy:I Facing:I8
    EFMV_UnspawnWormEventContainer | Worm:S Effect:S
    EFMV_RaiseWaterEventContainer | Height:F Speed:F Hold:B
    EFMV_TriggerSoundEffectEventContainer | Sound:S Volume:F Position:xyz Loop:B
    EFMV_CreateBriefingBoxEventContainer | Text:S Position:xy Size:xy Colour:rgba
    EFMV_StopEventContainer | Reason:U8 Skip:B
    EFMV_SelectWormEventContainer | Worm:S Camera:B
    EFMV_SelectWeaponEventContainer | WeaponIndex:E Show:B
    EFMV_CreateBordersEventContainer | Size:F Colour:rgba Speed:F
    EFMV_DeleteBordersEventContainer | FadeTime:F All:B
    EFMV_CreateCustomHudGraphicEventContainer | Graphic:S Position:xy Size:xy Colour:rgba Depth:I16
    EFMV_AnimateCustomHudGraphicEventContainer | Graphic:S Target:xy Travel:F Scale:xy Colour:rgba
    EFMV_AnimateDetailEventContainer | Detail:S Animation:S Loop:B Speed:F
    EFMV_DeleteCustomHudGraphicEventContainer | Graphic:S Fade:F
    EFMV_DeleteLandframeEventContainer | Frame:U16 Effect:S
    EFMV_CreateWXBriefingBoxEventContainer | Text:S Image:S Position:xy Size:xy Speech:S
  EFMV_TrackContainer | Name:S Events:*@EFMV_BaseEventContainer Start:F Loop:B Priority:U8 Enabled:B Flags:H
  EFMV_MovieContainer | Name:S Tracks:*@EFMV_TrackContainer Length:F Skippable:B Music:S Version:U16 Camera:@TrackCameraContainer Letterbox:B Subtitles:@FMVSubTiles Script:S
"""


def guid_for(name):
    h = hashlib.md5(("xomSCHM/" + name).encode()).hexdigest().upper()
    return "{%s-%s-%s-%s-%s}" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])


def field_xml(token, indent):
    name, _, code = token.partition(":")
    attrs = []
    if code.endswith("]"):
        code, _, extra = code[:-1].partition("[")
        attrs_extra = [a.split("=", 1) for a in extra.split(",")]
    else:
        attrs_extra = []
    text = None
    prefix = None
    for p in ("cl*", "ch*", "k*", "*"):
        if code.startswith(p):
            prefix, code = p, code[len(p):]
            break
    if prefix:
        attrs.append(("Xtype", COLLECTIONS[prefix]))
    if code == "ps":
        attrs += [("Xtype", "XCollection"), ("Xpack", "true")]
        text = "XString"
    elif code == "map":
        attrs.append(("Xtype", "XMapCollection"))
    elif code.startswith("@"):
        attrs.append(("href", code[1:]))
    elif code in ("xy", "xyz", "xyzw"):
        attrs += [(c, "XFloat") for c in code]
    elif code == "rgba":
        attrs += [(c, "XUInt8") for c in code]
    elif code in TEXT:
        text = TEXT[code]
    elif code:
        raise SystemExit("unknown field code " + token)
    attrs += [(k, v) for k, v in attrs_extra]
    attr_text = "".join(' %s="%s"' % kv for kv in attrs)
    if text is None:
        return "%s<%s%s/>" % (indent, name, attr_text)
    return "%s<%s%s>%s</%s>" % (indent, name, attr_text, text, name)


def build():
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<xomSCHM Xgame="WUM">']
    stack = []  # (depth, name)
    comment = None

    def close_to(depth):
        while stack and stack[-1][0] >= depth:
            d, n = stack.pop()
            lines.append("\t" * (d + 1) + "</%s>" % n)

    for raw in TREE.strip("\n").split("\n"):
        stripped = raw.lstrip(" ")
        depth = (len(raw) - len(stripped)) // 2
        if stripped.startswith("#"):
            comment = (depth, stripped[1:].strip())
            continue
        head, _, fields = stripped.partition("|")
        parts = head.split()
        name, flags = parts[0], parts[1:]
        close_to(depth)
        if comment:
            lines.append("\t" * (comment[0] + 1) + "<!-- %s -->" % comment[1])
            comment = None
        xver = "0"
        attrs = [("guid", guid_for(name))]
        for f in flags:
            if f.startswith("v"):
                xver = f[1:]
        attrs.append(("Xver", xver))
        if "noref" not in flags:
            attrs.append(("id", "XRef"))
        if "C" in flags:
            attrs.append(("Xtype", "XClass"))
        if "D" in flags:
            attrs.append(("Xtype", "XDesc"))
        if "N" in flags:
            attrs.append(("NoCntr", "true"))
        indent = "\t" * (depth + 1)
        lines.append("%s<%s%s>" % (indent, name, "".join(' %s="%s"' % kv for kv in attrs)))
        for token in fields.split():
            lines.append(field_xml(token, indent + "\t"))
        stack.append((depth, name))
    close_to(0)
    lines.append("</xomSCHM>")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "XOMSCHM.xml")
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(build())
