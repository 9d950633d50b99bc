$Body
    Q7TR42K

//-----------------------------------------------------
$option
//-----------------------------------------------------
    AudioCh    = 1
    ResetPin   = 1
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFF7F
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = ad4,ad5,VolCtrl
    DirectTG   = 5
    OutputPin  = 2
    Debounce   = 16 ms
    ForcedPin  = O1:P03,O2:P06
    Loudness   = 1.00
    SleepOnPause = 1

$File
    "@WAV1@",AD4
    "@WAV2@",WAVE
    "@WAV3@",AD5

//-----------------------------------------------------
$input
EnTG: DoPlay DoBackward DoForward DoIncVol DoDecVol 

//-----------------------------------------------------
$output
DOV: 1 0 
OS_0008: 0 0 

OS_0048: 0 Hz 

//-----------------------------------------------------
$macro
DoDispatch macro idx
{
    move    a,[idx] ; base0
    cmp     a,_CONST_GroupTabSize
    jc      @JmpGrp
    jump    QX_FG_GrpEnd
@JmpGrp:
    move    x,a
    move    a,[GROUP_LO+x]
    move    [_temp0],a
    move    a,[GROUP_HI+x]
    move    [_temp0+1],a
    jump    [_temp0]
}

//-----------------------------------------------------
GroupTab macro
{
    GEH EQU (QX_FG_DefCmd>>8)
    GEL EQU (QX_FG_DefCmd&0xff)

    GROUP_HI:
    DB QX_FG_G1>>8, QX_FG_G2>>8, GEH, QX_FG_G4>>8

    GROUP_LO:
    DB QX_FG_G1&0xff, QX_FG_G2&0xff, GEL, QX_FG_G4&0xff

}
$path
    int iVol ;
    int idx = 0 ;
    int bRepeat = 0 ;
    int bPause = 0 ;
    int bPlay = 0 ;
    const LastGroupIdx = 3 ;
    const GroupTabSize = 4 ;
    int xi ;
DoForward()
{
    bPlay = 1 ;
    if(idx==LastGroupIdx)
        idx=0 ;
    else
        idx++ ;
    DoPlayGroupByIdx ;
}
DoBackward()
{
    bPlay = 1 ;
    if(idx==0)
        idx = LastGroupIdx ;
    else
        idx-- ;
    DoPlayGroupByIdx ;
}
CheckRepeat()
{
    waitv ;
    if(bRepeat!=0)
    {
        DoPlayGroupByIdx ;
    }
    bPlay = 0 ;
}
//-----------------------------------------------------
PowerOn( )
{
    DOV ;
    
    iVol = 8 ; // VOL(4/8)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(4/4) ;
    LVR(1) ;
    idx = 0 ;
    bRepeat = 1 ;
    bPause = 0 ;
    bPlay = 0 ;
}
Sleep( )
{
    if(PauseV)
            ;
    else
        DOV ;
}
DoPlay()
{

	if(bPlay == 0)
	{
		bPlay = 1 ;
		DoPlayGroupByIdx ;
	}
	else
	{
		if(PauseV)
			ResumeV ;
		else
			PauseV ;
	}

}
DoPlayGroupByIdx()
{
        DoDispatch(idx);
    G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V1,9375);         // one.wav 
        goto GrpEnd ;

    //-------------------------
    G2:        // # Group2 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0048;    PlayW(V2,7813);         // two.wav 
        goto GrpEnd ;

    //-------------------------
    G4:        // # Group4 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V3,9375);         // three.wav 
                   PlayW(V1,9375);                  // one.wav 
        goto GrpEnd ;

    //-------------------------
    DefCmd:
        DOV ;
    GrpEnd:
        CheckRepeat ;
        GroupTab() ; // insert group table 
}
DoIncVol()
{
    if( iVol == 16 )
    {              
 		iVol = 0 ;
    }              
    else           
    {              
    	iVol += 2 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
DoDecVol()
{
    if( iVol == 0 )
    {              
 		iVol = 16 ;
    }              
    else           
    {              
    	iVol -= 2 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
//-----------------------------------------------------
